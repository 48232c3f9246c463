// The page: picks the picture, runs the program on it, shows the stereogram
// pixel-exact and offers the program's files.
(function () {
  'use strict';

  var WIDTH = 640;
  var HEIGHT = 480;
  // CSS lays out 96 of its pixels to the inch; the browser says how many
  // device pixels make one of them. That is all it tells of the glass.
  var CSS_DPI = 96;
  // A refused second is quoted up to this many characters.
  var QUOTE_LENGTH = 20;
  var el = function (id) { return document.getElementById(id); };

  var tavelin = null;
  // { name, argument, bytes, picture, depthPcx, source, colour, grey }:
  // picture when the program reads the file as a picture that is not a PCX
  // file (a PNG); source, the size of a picture whose brightness is its
  // depth; grey, the grey levels of a picture the browser decoded.
  var picture = null;
  var shown = null;   // the display memory of the last run
  // The picture it holds: its size and bytes in a row, from the run.
  var BLACK_SCREEN = { width: WIDTH, height: HEIGHT, rowBytes: WIDTH / 8 };
  var shownSize = BLACK_SCREEN;
  var links = [];

  function canvasOf(width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // A browser may give a canvas it cannot draw on, with no error: Chromium
  // does above 16384 x 16384 pixels. A pixel drawn in its far corner must
  // read back.
  function canvasHolds(context, width, height) {
    context.fillStyle = '#010203';
    context.fillRect(width - 1, height - 1, 1, 1);
    var probe = context.getImageData(width - 1, height - 1, 1, 1).data;
    context.clearRect(width - 1, height - 1, 1, 1);
    return probe[0] === 1 && probe[1] === 2 && probe[2] === 3 && probe[3] === 255;
  }

  // A canvas of width x height that can be drawn on, or null.
  function drawableCanvas(width, height) {
    var canvas = canvasOf(width, height);
    var context = canvas.getContext('2d', { willReadFrequently: true });
    return context && canvasHolds(context, width, height) ? context : null;
  }

  // The picture's size as the browser reads it from the file's header,
  // before the whole picture is decoded; rejected when it is no picture.
  function pictureSize(file) {
    return new Promise(function (resolve, reject) {
      var image = new Image();
      var url = URL.createObjectURL(file);
      image.onload = function () {
        URL.revokeObjectURL(url);
        resolve({ width: image.naturalWidth, height: image.naturalHeight });
      };
      image.onerror = function () {
        URL.revokeObjectURL(url);
        reject(new Error('not a picture'));
      };
      image.src = url;
    });
  }

  // Depths of a picture the browser decodes, by the program's rules: grey
  // levels first, at the picture's own size, then fitted to 640 x 480.
  // tooLarge when the program or the browser would not take a picture of its
  // size, found before the picture is decoded, which at that size takes long.
  function imageDepths(file) {
    var tooLarge = function (width, height, limit) {
      return { tooLarge: limit, width: width, height: height };
    };
    return pictureSize(file).then(function (size) {
      var most = tavelin.tavelinMaxPixels();
      if (size.width * size.height > most) return tooLarge(size.width, size.height, most);
      var sized = drawableCanvas(size.width, size.height);
      if (!sized) return tooLarge(size.width, size.height, 'browser');
      return createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' }).then(function (bitmap) {
        var width = bitmap.width, height = bitmap.height;
        // A turn the file asks for may swap the two sides.
        var context = width === size.width && height === size.height ? sized : drawableCanvas(width, height);
        if (!context) {
          bitmap.close();
          return tooLarge(width, height, 'browser');
        }
        context.drawImage(bitmap, 0, 0);
        bitmap.close();
        var found = tavelin.tavelinPictureDepths(width, height, function (y, count) {
          return context.getImageData(0, y, width, count).data;
        });
        return { depths: found.depths, grey: found.grey, width: width, height: height, colour: found.colour };
      });
    });
  }

  // Whether a picture the browser can open has colours, from a small copy:
  // enough to tell a photo from a grey depth map. No answer is no colour.
  var SAMPLE = { resizeWidth: 64, resizeHeight: 48, resizeQuality: 'pixelated', colorSpaceConversion: 'none',
    premultiplyAlpha: 'none' };
  function hasColour(file) {
    return createImageBitmap(file, SAMPLE).then(function (bitmap) {
      var context = canvasOf(bitmap.width, bitmap.height).getContext('2d', { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      bitmap.close();
      var data = context.getImageData(0, 0, context.canvas.width, context.canvas.height).data;
      for (var i = 0; i < data.length; i += 4) {
        if (data[i] !== data[i + 1] || data[i + 1] !== data[i + 2]) return true;
      }
      return false;
    }).catch(function () { return false; });
  }

  function isPng(bytes) {
    var signature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
    return bytes.length >= 8 && signature.every(function (value, i) { return bytes[i] === value; });
  }

  // The size a PNG file declares, in its first chunk.
  function pngSize(bytes) {
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    return bytes.length >= 24 ? { width: view.getUint32(16), height: view.getUint32(20) } : null;
  }

  // A version 5, 8-bit PCX file with a grey palette, as the program reads it.
  function depthPcx(depths) {
    var bytes = [];
    var header = new Uint8Array(128);
    var view = new DataView(header.buffer);
    header[0] = 10; header[1] = 5; header[2] = 1; header[3] = 8;
    view.setUint16(8, WIDTH - 1, true);
    view.setUint16(10, HEIGHT - 1, true);
    view.setUint16(12, 72, true);
    view.setUint16(14, 72, true);
    header[65] = 1;
    view.setUint16(66, WIDTH, true);
    view.setUint16(68, 2, true);
    for (var y = 0; y < HEIGHT; ++y) {
      var row = y * WIDTH;
      for (var x = 0; x < WIDTH;) {
        var value = depths[row + x];
        var run = 1;
        while (run < 63 && x + run < WIDTH && depths[row + x + run] === value) ++run;
        if (run > 1 || value >= 0xC0) bytes.push(0xC0 | run);
        bytes.push(value);
        x += run;
      }
    }
    var file = new Uint8Array(128 + bytes.length + 769);
    file.set(header, 0);
    file.set(bytes, 128);
    var trailer = 128 + bytes.length;
    file[trailer] = 12;
    for (var i = 0; i < 256; ++i) file[trailer + 1 + 3 * i] = file[trailer + 2 + 3 * i] = file[trailer + 3 + 3 * i] = i;
    return file;
  }

  // Whether a JPEG or GIF file stops before its end: Firefox decodes such a
  // file in part and makes up the rest. By each format's own framing: JPEG
  // segments and scans up to EOI, GIF blocks up to the trailer. Other files
  // are left to the browser; PNG files to the program.
  function endsEarly(b) {
    var n = b.length, i;
    if (n >= 3 && b[0] === 0xFF && b[1] === 0xD8 && b[2] === 0xFF) {
      for (i = 2; i + 1 < n;) {
        if (b[i] !== 0xFF) return true;
        var marker = b[i + 1];
        if (marker === 0xD9) return false;
        if (marker === 0xFF || marker === 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
          i += marker === 0xFF ? 1 : 2;
          continue;
        }
        if (i + 3 >= n) return true;
        i += 2 + (b[i + 2] << 8 | b[i + 3]);
        // After a scan header, its coded data runs to the next marker: a
        // 0xFF there is followed by 0 (a stuffed byte) or a restart marker.
        if (marker === 0xDA) {
          while (i + 1 < n && !(b[i] === 0xFF && b[i + 1] !== 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7))) ++i;
        }
      }
      return true;
    }
    if (n >= 13 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38) {
      i = 13 + (b[10] & 0x80 ? 3 * (2 << (b[10] & 7)) : 0);
      while (i < n) {
        if (b[i] === 0x3B) return false;
        if (b[i] === 0x21) {
          i += 2;
        } else if (b[i] === 0x2C && i + 10 <= n) {
          i += 11 + (b[i + 9] & 0x80 ? 3 * (2 << (b[i + 9] & 7)) : 0);
        } else {
          return true;
        }
        while (i < n && b[i] !== 0) i += b[i] + 1;
        ++i;
      }
      return true;
    }
    return false;
  }

  function isPcxName(name) {
    return /\.pcx$/i.test(name);
  }

  // A PCX file by its first bytes (maker 10, run-length encoding 1), for one
  // that came without the .pcx name: the program reads it under its name.
  function looksLikePcx(bytes) {
    return bytes.length >= 128 && bytes[0] === 10 && bytes[2] === 1;
  }

  // The lines above the view move it, and the picture keeps to whole device
  // pixels: each change of them lays it out again.
  function say(text) {
    el('status').textContent = text;
    el('status').classList.remove('refused');
    layout();
  }

  // One line about what the page would not do; empty hides it.
  function notice(text) {
    el('notice').textContent = text;
    el('notice').hidden = !text;
    layout();
  }

  // Lines of advice about the picture chosen: none hides them.
  function hint(lines) {
    el('hint').textContent = lines.join(' ');
    el('hint').hidden = !lines.length;
    layout();
  }

  function showProblems(lines) {
    var list = el('problems');
    list.textContent = '';
    lines.forEach(function (line) {
      var item = document.createElement('li');
      item.textContent = line;
      list.appendChild(item);
    });
    layout();
  }

  function forgetLinks() {
    links.forEach(function (url) { URL.revokeObjectURL(url); });
    links = [];
  }

  function offer(id, name, blob) {
    var link = el(id);
    if (!blob) {
      link.hidden = true;
      link.removeAttribute('href');
      return;
    }
    var url = URL.createObjectURL(blob);
    links.push(url);
    link.href = url;
    link.download = name;
    link.textContent = name;
    link.hidden = false;
  }

  // The picture at a whole scale: each picture pixel a scale x scale square.
  function pixelsAt(scale) {
    var width = shownSize.width * scale, height = shownSize.height * scale, rowBytes = shownSize.rowBytes;
    var image = new ImageData(width, height);
    var words = new Uint32Array(image.data.buffer);
    var white = 0xFFFFFFFF, black = 0xFF000000; // RGBA, any byte order
    for (var y = 0; y < shownSize.height; ++y) {
      var line = y * scale * width;
      for (var x = 0; x < shownSize.width; ++x) {
        var lit = shown ? (shown[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1 : 0;
        var colour = lit ? white : black;
        var start = line + x * scale;
        for (var k = 0; k < scale; ++k) words[start + k] = colour;
      }
      for (var r = 1; r < scale; ++r) words.copyWithin(line + r * width, line, line + width);
    }
    return image;
  }

  // The picture on whole device pixels, by the program's own layout rule (the
  // largest whole scale that fits, centred). The page's view scrolls, so a
  // view too small for the picture shows it from its top-left corner; full
  // screen crops it evenly, as the program's window does.
  var drawnScale = 0;
  function layout() {
    if (!tavelin) return;
    var view = el('view');
    var canvas = el('stereogram');
    var ratio = window.devicePixelRatio || 1;
    var cropped = document.fullscreenElement === view;
    if (cropped) view.style.minHeight = '';
    var box = view.getBoundingClientRect();
    var place = tavelin.tavelinLayout(Math.floor(view.clientWidth * ratio), Math.floor(view.clientHeight * ratio),
      CSS_DPI * ratio);
    var scale = place.scale;
    var width = shownSize.width * scale, height = shownSize.height * scale;
    if (scale !== drawnScale || canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      drawnScale = scale;
      canvas.getContext('2d').putImageData(pixelsAt(scale), 0, 0);
    }
    var left = Math.round(box.left * ratio) + (cropped ? place.left : Math.max(0, place.left));
    var top = Math.round(box.top * ratio) + (cropped ? place.top : Math.max(0, place.top));
    canvas.style.left = (left / ratio - box.left) + 'px';
    canvas.style.top = (top / ratio - box.top) + 'px';
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
    // In the page the view is at least as high as the picture, so that a
    // narrow screen scrolls the page down to it rather than the view, whose
    // scroll bar would cover the picture's right edge.
    if (!cropped) {
      var high = Math.ceil(height / ratio + view.offsetHeight - view.clientHeight) + 'px';
      if (view.style.minHeight !== high) view.style.minHeight = high;
    }
  }

  function redraw() {
    drawnScale = 0;
    layout();
  }

  // The second as the field gives it: its digits without leading zeros, or
  // null when it is not a whole number of 0 or more. The field then goes back
  // to the last second used, and one line says why.
  var lastSecond = '';
  function fieldSecond() {
    var field = el('seed');
    var text = field.value.trim();
    if (!/^[0-9]+$/.test(text)) {
      var characters = Array.from(text);
      var quoted = characters.length > QUOTE_LENGTH ? characters.slice(0, QUOTE_LENGTH).join('').trimEnd() + '\u2026' : text;
      notice('\u201c' + quoted + '\u201d is not a seed the page can take: a whole number, 0 or more. ' +
             (lastSecond ? 'It stays ' + lastSecond + '.' : ''));
      field.value = lastSecond;
      document.body.dataset.refused = String(Number(document.body.dataset.refused || 0) + 1);
      return null;
    }
    return text.replace(/^0+(?=[0-9])/, '');
  }

  // The seed a picture first gets, the clock's second, told as a date.
  var clockSecond = '';
  function when(second) {
    return new Date(Number(second) * 1000).toISOString().replace('.000Z', ' UTC').replace('T', ' ');
  }

  // The options of the fields under "More choices", as the command line
  // gives them; an empty field gives none. The program checks the values.
  var VALUE_CHOICES = ['size', 'eye-separation', 'depth', 'oversample'];
  function choiceOptions() {
    var options = [];
    VALUE_CHOICES.forEach(function (name) {
      var value = el(name).value.trim();
      if (value) options.push('--' + name + '=' + value);
    });
    if (el('cross-eyed').checked) options.push('--cross-eyed');
    return options;
  }

  // A choice the program refuses: its one line, and nothing shown or
  // offered. The picture stays chosen, for a better value.
  function choiceRefused(line) {
    showNothing();
    el('again').disabled = false;
    say(line);
    // Told in red where it is seen, however far below the fields it is.
    el('status').classList.add('refused');
    el('status').scrollIntoView({ block: 'nearest' });
    document.body.dataset.runs = String(++runs);
  }

  // What the program is given for the picture. The program reads a PCX
  // picture at 640 x 480 only, so a picture the browser decoded is given at
  // another size as a grey PNG file of its grey levels, which the program
  // scales to that size as it scales any PNG picture.
  function givenPicture(options) {
    if (!picture.grey || !options.some(function (option) { return /^--size=/.test(option); })) return picture;
    var grey = picture.grey;
    if (!grey.png) grey.png = tavelin.tavelinGreyPng(grey.pixels, grey.width, grey.height);
    return { argument: picture.name, bytes: grey.png, picture: true, depthPcx: null };
  }

  // bringIntoView: scroll the page to the picture once the run is shown.
  function convert(bringIntoView) {
    if (!picture) return;
    var second = fieldSecond();
    if (second === null) return;
    notice('');
    el('seed').value = second;
    lastSecond = second;
    var started = performance.now();
    var options = choiceOptions();
    var given = givenPicture(options);
    var result = tavelin.tavelinConvert(given.argument, given.bytes, second, given.picture, options);
    var took = performance.now() - started;
    if (result.status === 2) {
      choiceRefused(result.problems.join(' '));
      return;
    }
    if (!result.transcript.length) {
      // Refused before its run, as the program refuses a PNG file it cannot read.
      nothingMade(picture.name + ': nothing was made:');
      showProblems(result.problems);
      return;
    }
    var run = ++runs;
    shown = result.display;
    shownSize = result.shown;
    redraw();
    forgetLinks();
    showProblems(result.problems);
    var names = result.names;
    // A refused picture leaves only the flat scene, which nobody wants to
    // keep. The reader's lines of refusal are known by their reasons.
    var reasons = tavelin.tavelinRefusals();
    var refused = result.problems.some(function (line) {
      return reasons.some(function (reason) { return line.slice(-reason.length - 2) === ': ' + reason; });
    });
    var lines = remarks.slice();
    if (picture.colour) lines.push(COLOUR_HINT);
    if (refused) lines.push(REFUSED_HINT);
    hint(lines);
    var keep = function (file) {
      return !refused && file && new Blob([file.bytes], { type: 'application/octet-stream' });
    };
    offer('save-srd', names.srd, keep(result.srd));
    offer('save-pcx', names.pcx, keep(result.pcx));
    offer('save-depth', names.input, keep(given.depthPcx && { bytes: given.depthPcx }));
    offer('save-png', names.png, !refused && new Blob([result.png], { type: 'image/png' }));
    el('downloads').hidden = refused;
    el('fullscreen').disabled = false;
    el('again').disabled = false;
    el('stereogram').setAttribute('aria-label', 'Random-dot stereogram of ' + picture.name + ' with seed ' + second);
    var note = picture.source ? depthsNote(picture.source, result.png && pngSize(result.png)) : '';
    say(picture.name + (note ? ' (' + note + ')' : '') +
        (options.length ? ', ' + options.join(' ') + ',' : '') + ' with seed ' + second +
        (second === clockSecond ? ' (the clock\'s second, ' + when(second) + ')' : '') +
        ', made in ' + Math.round(took) + ' ms' + (result.status ? ', with problems:' : '.'));
    // On a narrow screen the picture lies below the controls.
    if (bringIntoView === true) el('view').scrollIntoView({ block: 'nearest' });
    document.body.dataset.runs = String(run);
  }

  var COLOUR_HINT = 'This picture has colours: its brightness is used as depth, white near and black far. ' +
    'A photo is not a depth map: make one from it first, with a depth-estimation tool for example.';
  var REFUSED_HINT = 'Nothing to save: the file was refused, and what is shown is a flat scene. ' +
    'Drop the depth picture itself instead (a PNG, for example): the page takes its brightness as depth.';
  // What the page says about the choice itself, such as files it left out.
  var remarks = [];
  var runs = 0;

  function offerNothing() {
    forgetLinks();
    showProblems([]);
    ['save-srd', 'save-pcx', 'save-png', 'save-depth'].forEach(function (id) { offer(id, '', null); });
    el('downloads').hidden = true;
    el('fullscreen').disabled = true;
  }

  // The black screen, with nothing offered.
  function showNothing() {
    shown = null;
    shownSize = BLACK_SCREEN;
    redraw();
    offerNothing();
    el('stereogram').setAttribute('aria-label', NO_STEREOGRAM);
  }

  // Nothing to show or offer, and why.
  function nothingMade(text) {
    picture = null;
    showNothing();
    el('again').disabled = true;
    hint(remarks);
    say(text);
    document.body.dataset.runs = String(++runs);
  }
  var NO_STEREOGRAM = 'No stereogram yet';

  // made: the stereogram's size, which a picture is scaled to.
  function depthsNote(source, made) {
    var same = !source || !made || (source.width === made.width && source.height === made.height);
    return 'depths from its brightness' + (same ? '' : ', scaled from ' + source.width + ' \u00d7 ' + source.height);
  }

  // What the program is given for a file: a PCX file as it is, another
  // picture as the depth PCX made of it, or { refused: the line that says
  // why nothing can be made of it }.
  function readPicture(file) {
    return file.arrayBuffer().then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var asPcx = { name: file.name, argument: file.name, bytes: bytes, picture: false, depthPcx: null };
      if (isPcxName(file.name)) return asPcx;
      if (isPng(bytes)) {
        // The program reads it itself, by its own rules, in every browser.
        var size = pngSize(bytes);
        return hasColour(file).then(function (colour) {
          return { name: file.name, argument: file.name, bytes: bytes, picture: true, depthPcx: null, colour: colour,
            source: size };
        });
      }
      if (endsEarly(bytes)) {
        return { refused: file.name + ': the file ends before the picture does (it was cut short), so nothing was made.' };
      }
      return imageDepths(file).then(function (found) {
        if (found.tooLarge) {
          var size = found.width + ' \u00d7 ' + found.height + ' pixels';
          return { refused: file.name + ': ' + (found.tooLarge === 'browser' ?
            'at ' + size + ' the picture is larger than this browser can draw' :
            'refused: ' + size + ', more than the ' + found.tooLarge + ' pixels the converter reads') +
            ', so nothing was made. Scale it down and choose it again.' };
        }
        var pcx = depthPcx(found.depths);
        return { name: file.name, argument: tavelin.tavelinNames(file.name, true).input, bytes: pcx, picture: false,
          depthPcx: pcx, source: { width: found.width, height: found.height }, colour: found.colour,
          grey: { pixels: found.grey, width: found.width, height: found.height } };
      }, function () {
        return looksLikePcx(bytes) ? asPcx :
          { refused: file.name + ': this browser could not read the picture, so nothing was made.' };
      });
    });
  }

  // Each choice overtakes the ones before it: a picture still being read
  // when another is chosen is dropped when it arrives.
  var choices = 0;
  function choose(file, remark) {
    if (!file || !tavelin) return;
    var choice = ++choices;
    picture = null;
    remarks = remark ? [remark] : [];
    el('again').disabled = true;
    notice('');
    hint(remarks);
    say('Reading ' + file.name + '\u2026');
    var overtaken = function () {
      if (choice === choices) return false;
      document.body.dataset.dropped = String(Number(document.body.dataset.dropped || 0) + 1);
      return true;
    };
    readPicture(file).then(function (chosen) {
      if (overtaken()) return;
      if (chosen.refused) {
        nothingMade(chosen.refused);
        return;
      }
      picture = chosen;
      clockSecond = String(Math.floor(Date.now() / 1000));
      el('seed').value = clockSecond;
      convert(true);
    }, function (error) {
      if (!overtaken()) nothingMade('Cannot read ' + file.name + ': ' + error);
    });
  }

  function fullScreen() {
    var view = el('view');
    if (!view.requestFullscreen) {
      say('This browser cannot show the page full-screen.');
      return;
    }
    view.requestFullscreen().then(function () { view.focus(); }, function (error) {
      say('Full screen was refused: ' + error.message);
    });
  }

  function endFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
  }

  function toggleHelp() {
    showHelp(el('help').hidden);
  }

  function showHelp(open) {
    var help = el('help');
    help.hidden = !open;
    el('help-link').setAttribute('aria-expanded', String(!help.hidden));
    layout();
    if (!help.hidden) help.scrollIntoView({ block: 'nearest' });
  }

  function typingIn(target) {
    return target && (target.tagName === 'TEXTAREA' || target.isContentEditable ||
      (target.tagName === 'INPUT' && target.type !== 'file' && target.type !== 'button'));
  }

  // In full screen any key ends the view, but a modifier alone does not: it
  // may be the start of another key. Elsewhere "?" opens the help, except
  // where it is typed into a field.
  document.addEventListener('keydown', function (event) {
    if (document.fullscreenElement) {
      if (tavelin && !tavelin.tavelinKeyCounts(event.key)) return;
      event.preventDefault();
      endFullScreen();
      return;
    }
    if (event.key === '?' && !event.ctrlKey && !event.altKey && !event.metaKey && !typingIn(event.target)) {
      event.preventDefault();
      toggleHelp();
    } else if (event.key === 'Escape' && !el('help').hidden) {
      showHelp(false);
      el('help-link').focus();
    }
  });
  el('view').addEventListener('click', endFullScreen);
  document.addEventListener('fullscreenchange', function () {
    layout();
    if (!document.fullscreenElement) el('fullscreen').focus();
  });
  window.addEventListener('resize', layout);
  // The view also changes size when the lines above it do.
  if (window.ResizeObserver) new ResizeObserver(layout).observe(el('view'));

  el('help-link').addEventListener('click', function (event) {
    event.preventDefault();
    toggleHelp();
  });
  el('picture').addEventListener('change', function () { choose(this.files[0]); });
  el('example').addEventListener('click', function () {
    el('picture').value = '';
    choose(new File([tavelin.tavelinExample()], 'scene.pcx'));
  });
  el('again').addEventListener('click', function () { convert(false); });
  ['seed'].concat(VALUE_CHOICES).forEach(function (id) {
    el(id).addEventListener('keydown', function (event) {
      if (event.key === 'Enter') convert(false);
    });
  });
  el('cross-eyed').addEventListener('change', function () { convert(false); });
  el('fullscreen').addEventListener('click', fullScreen);

  // A file dropped anywhere is taken as if chosen in the field, which then
  // names it; what the browser would do with it (open it in place of the
  // page) is stopped.
  var dragging = 0;
  function carriesFiles(event) {
    return event.dataTransfer && Array.prototype.indexOf.call(event.dataTransfer.types, 'Files') >= 0;
  }
  document.addEventListener('dragenter', function (event) {
    if (!carriesFiles(event)) return;
    ++dragging;
    el('drop').hidden = !tavelin;
  });
  document.addEventListener('dragleave', function (event) {
    if (carriesFiles(event) && --dragging <= 0) {
      dragging = 0;
      el('drop').hidden = true;
    }
  });
  document.addEventListener('dragover', function (event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = tavelin ? 'copy' : 'none';
  });
  document.addEventListener('drop', function (event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragging = 0;
    el('drop').hidden = true;
    var files = event.dataTransfer.files;
    if (!files.length || !tavelin) return;
    try {
      el('picture').files = files;
    } catch (ignored) {
      el('picture').value = '';
    }
    choose(files[0], files.length > 1 ? files.length + ' files were dropped; only the first, ' + files[0].name +
      ', is used. Drop one picture at a time.' : '');
  });

  // The smallest module with a SIMD instruction (i8x16.splat, i8x16.popcnt).
  var SIMD_PROBE = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0,
    253, 15, 253, 98, 11];
  var NEEDS = 'It needs WebAssembly with SIMD (Chromium 91, Firefox 89, Safari 16.4 or later).';

  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(new Uint8Array(SIMD_PROBE))) {
    say('This browser cannot run the converter. ' + NEEDS);
    return;
  }
  createTavelin().then(function (module) {
    tavelin = module;
    layout();
    el('picture').disabled = false;
    el('seed').disabled = false;
    ['cross-eyed'].concat(VALUE_CHOICES).forEach(function (id) { el(id).disabled = false; });
    el('example').disabled = false;
    say('Choose a depth picture, drop one on the page, or try the example.');
    document.body.dataset.ready = 'yes';
  }, function (error) {
    say('This browser cannot run the converter: ' + error + '. ' + NEEDS);
  });
})();
