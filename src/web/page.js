// The page: picks the picture, runs the program on it, shows the stereogram
// pixel-exact and offers the program's files.
(function () {
  'use strict';

  var WIDTH = 640;
  var HEIGHT = 480;
  var el = function (id) { return document.getElementById(id); };

  var tavelin = null;
  var picture = null; // { argument, bytes, depthPcx }
  var shown = null;   // the display memory of the last run, 38400 bytes
  var links = [];

  // Pillow's luma, L = R*299/1000 + G*587/1000 + B*114/1000, in the fixed
  // point and rounding Pillow computes it with.
  function pillowLuma(r, g, b) {
    return (r * 19595 + g * 38470 + b * 7471 + 0x8000) >>> 16;
  }

  function canvasOf(width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // Depths of a picture the browser decodes, as Pillow's convert('L') and resize
  // make them: grey levels first, at the picture's own size, then scaled.
  function imageDepths(file) {
    return createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' })
      .then(function (bitmap) {
        var width = bitmap.width, height = bitmap.height;
        var canvas = canvasOf(width, height);
        var context = canvas.getContext('2d', { willReadFrequently: true });
        context.drawImage(bitmap, 0, 0);
        bitmap.close();
        var pixels = context.getImageData(0, 0, width, height);
        var data = pixels.data;
        for (var i = 0; i < data.length; i += 4) {
          var grey = pillowLuma(data[i], data[i + 1], data[i + 2]);
          data[i] = data[i + 1] = data[i + 2] = grey;
          data[i + 3] = 255;
        }
        if (width !== WIDTH || height !== HEIGHT) {
          context.putImageData(pixels, 0, 0);
          var scaled = canvasOf(WIDTH, HEIGHT).getContext('2d', { willReadFrequently: true });
          scaled.imageSmoothingEnabled = true;
          scaled.imageSmoothingQuality = 'high';
          scaled.drawImage(canvas, 0, 0, WIDTH, HEIGHT);
          data = scaled.getImageData(0, 0, WIDTH, HEIGHT).data;
        }
        var depths = new Uint8Array(WIDTH * HEIGHT);
        for (var p = 0; p < depths.length; ++p) depths[p] = data[4 * p];
        return { depths: depths, width: width, height: height };
      });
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

  function isPcxName(name) {
    return /\.pcx$/i.test(name);
  }

  // A PCX file by its first bytes (maker 10, run-length encoding 1), for one
  // that came without the .pcx name: the program reads it under its name.
  function looksLikePcx(bytes) {
    return bytes.length >= 128 && bytes[0] === 10 && bytes[2] === 1;
  }

  // "photo.png" becomes "photo.pcx", the name a depth picture made from it gets.
  function pcxNameFor(name) {
    var dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.pcx';
  }

  // The stereogram's PNG: the input's name with ".png" in place of its last
  // extension, unless that names a file of this run (the input itself, for a
  // PNG input): a browser that asks where to save would offer to replace it.
  // Names are compared without case, as many file systems compare them.
  function pngNameFor(input, taken) {
    var dot = input.lastIndexOf('.');
    var base = dot > 0 ? input.slice(0, dot) : input;
    var used = taken.concat([input]).map(function (name) { return name.toLowerCase(); });
    var name = base + '.png';
    for (var n = 1; used.indexOf(name.toLowerCase()) >= 0; ++n) {
      name = base + '-stereogram' + (n > 1 ? '-' + n : '') + '.png';
    }
    return name;
  }

  function say(text) {
    el('status').textContent = text;
  }

  // One line about what the page would not do; empty hides it.
  function notice(text) {
    el('notice').textContent = text;
    el('notice').hidden = !text;
  }

  function showProblems(lines) {
    var list = el('problems');
    list.textContent = '';
    lines.forEach(function (line) {
      var item = document.createElement('li');
      item.textContent = line;
      list.appendChild(item);
    });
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
    var width = WIDTH * scale, height = HEIGHT * scale;
    var image = new ImageData(width, height);
    var words = new Uint32Array(image.data.buffer);
    var white = 0xFFFFFFFF, black = 0xFF000000; // RGBA, any byte order
    for (var y = 0; y < HEIGHT; ++y) {
      var line = y * scale * width;
      for (var x = 0; x < WIDTH; ++x) {
        var lit = shown ? (shown[y * 80 + (x >> 3)] >> (7 - (x & 7))) & 1 : 0;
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
    var box = view.getBoundingClientRect();
    var place = tavelin.tavelinLayout(Math.floor(view.clientWidth * ratio), Math.floor(view.clientHeight * ratio));
    var scale = place.scale;
    if (scale !== drawnScale || canvas.width !== WIDTH * scale) {
      canvas.width = WIDTH * scale;
      canvas.height = HEIGHT * scale;
      drawnScale = scale;
      canvas.getContext('2d').putImageData(pixelsAt(scale), 0, 0);
    }
    var cropped = document.fullscreenElement === view;
    var left = Math.round(box.left * ratio) + (cropped ? place.left : Math.max(0, place.left));
    var top = Math.round(box.top * ratio) + (cropped ? place.top : Math.max(0, place.top));
    canvas.style.left = (left / ratio - box.left) + 'px';
    canvas.style.top = (top / ratio - box.top) + 'px';
    canvas.style.width = (WIDTH * scale / ratio) + 'px';
    canvas.style.height = (HEIGHT * scale / ratio) + 'px';
  }

  function redraw() {
    drawnScale = 0;
    layout();
  }

  function pngOf(display, done) {
    var keep = shown;
    shown = display;
    var canvas = canvasOf(WIDTH, HEIGHT);
    canvas.getContext('2d').putImageData(pixelsAt(1), 0, 0);
    shown = keep;
    canvas.toBlob(done, 'image/png');
  }

  // The second as the field gives it: its digits without leading zeros, or
  // null when it is not a whole number of 0 or more. The field then goes back
  // to the last second used, and one line says why.
  var lastSecond = '';
  function fieldSecond() {
    var field = el('second');
    var text = field.value.trim();
    if (!/^[0-9]+$/.test(text)) {
      notice('\u201c' + text + '\u201d is not a second the page can take: a whole number, 0 or more. ' +
             (lastSecond ? 'It stays ' + lastSecond + '.' : ''));
      field.value = lastSecond;
      document.body.dataset.refused = String(Number(document.body.dataset.refused || 0) + 1);
      return null;
    }
    return text.replace(/^0+(?=[0-9])/, '');
  }

  function when(second) {
    var date = new Date(Number(second) * 1000);
    return isNaN(date.getTime()) ? '' : ' (' + date.toISOString().replace('.000Z', ' UTC').replace('T', ' ') + ')';
  }

  function convert() {
    if (!picture) return;
    var second = fieldSecond();
    if (second === null) return;
    notice('');
    el('second').value = second;
    lastSecond = second;
    var started = performance.now();
    var result = tavelin.tavelinConvert(picture.argument, picture.bytes, second);
    var took = performance.now() - started;
    shown = result.display;
    redraw();
    forgetLinks();
    showProblems(result.problems);
    var names = result.names;
    offer('save-srd', names.srd, result.srd && new Blob([result.srd.bytes], { type: 'application/octet-stream' }));
    offer('save-pcx', names.pcx, result.pcx && new Blob([result.pcx.bytes], { type: 'application/octet-stream' }));
    offer('save-depth', names.input, picture.depthPcx && new Blob([picture.depthPcx], { type: 'application/octet-stream' }));
    el('save-png').hidden = true;
    var run = ++runs;
    var png = pngNameFor(picture.name, [names.input, names.srd, names.pcx]);
    pngOf(result.display, function (blob) {
      if (run === runs) offer('save-png', png, blob);
      document.body.dataset.runs = String(run);
    });
    el('downloads').hidden = false;
    el('fullscreen').disabled = false;
    el('again').disabled = false;
    say(names.input + (picture.note ? ' (' + picture.note + ')' : '') + ' at second ' + second + when(second) +
        ', made in ' + Math.round(took) + ' ms' + (result.status ? ', with problems:' : '.'));
  }
  var runs = 0;

  // Nothing to show or offer, and why.
  function nothingMade(text) {
    ++runs;
    picture = null;
    shown = null;
    redraw();
    forgetLinks();
    showProblems([]);
    ['save-srd', 'save-pcx', 'save-png', 'save-depth'].forEach(function (id) { offer(id, '', null); });
    el('downloads').hidden = true;
    el('fullscreen').disabled = true;
    el('again').disabled = true;
    say(text);
  }

  // What the program is given for a file: a PCX file as it is, another
  // picture as the depth PCX made of it, or null when the browser cannot
  // open it as a picture.
  function readPicture(file) {
    return file.arrayBuffer().then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var asPcx = { name: file.name, argument: file.name, bytes: bytes, depthPcx: null, note: '' };
      if (isPcxName(file.name)) return asPcx;
      return imageDepths(file).then(function (found) {
        var pcx = depthPcx(found.depths);
        var note = 'depths by the Pillow recipe' + (found.width === WIDTH && found.height === HEIGHT ? '' :
          ', scaled by the browser from ' + found.width + ' \u00d7 ' + found.height + ', may differ slightly from Pillow');
        return { name: file.name, argument: pcxNameFor(file.name), bytes: pcx, depthPcx: pcx, note: note };
      }, function () {
        return looksLikePcx(bytes) ? asPcx : null;
      });
    });
  }

  // Each choice overtakes the ones before it: a picture still being read
  // when another is chosen is dropped when it arrives.
  var choices = 0;
  function choose(file) {
    if (!file || !tavelin) return;
    var choice = ++choices;
    picture = null;
    el('again').disabled = true;
    notice('');
    say('Reading ' + file.name + '\u2026');
    var overtaken = function () {
      if (choice === choices) return false;
      document.body.dataset.dropped = String(Number(document.body.dataset.dropped || 0) + 1);
      return true;
    };
    readPicture(file).then(function (chosen) {
      if (overtaken()) return;
      if (!chosen) {
        nothingMade(file.name + ': this browser could not read the picture, so nothing was made.');
        return;
      }
      picture = chosen;
      el('second').value = String(Math.floor(Date.now() / 1000));
      convert();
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
    var help = el('help');
    help.hidden = !help.hidden;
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
    }
  });
  el('view').addEventListener('click', endFullScreen);
  document.addEventListener('fullscreenchange', function () {
    layout();
    if (!document.fullscreenElement) el('fullscreen').focus();
  });
  window.addEventListener('resize', layout);

  el('help-link').addEventListener('click', function (event) {
    event.preventDefault();
    toggleHelp();
  });
  el('picture').addEventListener('change', function () { choose(this.files[0]); });
  el('example').addEventListener('click', function () {
    el('picture').value = '';
    choose(new File([tavelin.tavelinExample()], 'scene.pcx'));
  });
  el('again').addEventListener('click', convert);
  el('second').addEventListener('keydown', function (event) {
    if (event.key === 'Enter') convert();
  });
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
    choose(files[0]);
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
    el('second').disabled = false;
    el('example').disabled = false;
    say('Choose a depth picture, drop one on the page, or try the example.');
    document.body.dataset.ready = 'yes';
  }, function (error) {
    say('This browser cannot run the converter: ' + error + '. ' + NEEDS);
  });
})();
