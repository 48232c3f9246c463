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

  // Depths of a picture the browser decodes, as the README's Pillow command
  // makes them: grey levels first, at the picture's own size, then scaled.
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

  // "photo.png" is saved as "photo.pcx" by the Pillow command.
  function pcxNameFor(name) {
    var dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.pcx';
  }

  function say(text) {
    el('status').textContent = text;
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

  // Largest whole scale in device pixels, the picture on whole device pixels,
  // centred in the view.
  var drawnScale = 0;
  function layout() {
    var view = el('view');
    var canvas = el('stereogram');
    var ratio = window.devicePixelRatio || 1;
    var box = view.getBoundingClientRect();
    var deviceWidth = Math.floor(view.clientWidth * ratio);
    var deviceHeight = Math.floor(view.clientHeight * ratio);
    var scale = Math.max(1, Math.floor(Math.min(deviceWidth / WIDTH, deviceHeight / HEIGHT)));
    if (scale !== drawnScale || canvas.width !== WIDTH * scale) {
      canvas.width = WIDTH * scale;
      canvas.height = HEIGHT * scale;
      drawnScale = scale;
      canvas.getContext('2d').putImageData(pixelsAt(scale), 0, 0);
    }
    var left = Math.round(box.left * ratio) + Math.max(0, Math.floor((deviceWidth - WIDTH * scale) / 2));
    var top = Math.round(box.top * ratio) + Math.max(0, Math.floor((deviceHeight - HEIGHT * scale) / 2));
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

  // "a.pcx" gives "a.srd": the PNG takes the place of ".srd" in that name.
  function pngName(names) {
    var at = names.input.indexOf('.', names.input.lastIndexOf('/') + 1);
    return names.srd.slice(0, at) + '.png' + names.srd.slice(at + 4);
  }

  function convert() {
    if (!picture) return;
    var second = Math.floor(Number(el('second').value));
    if (!isFinite(second) || second < 0) {
      say('The second must be a whole number, 0 or more.');
      return;
    }
    el('second').value = String(second);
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
    pngOf(result.display, function (blob) {
      if (run === runs) offer('save-png', pngName(names), blob);
      document.body.dataset.runs = String(run);
    });
    el('downloads').hidden = false;
    el('fullscreen').disabled = false;
    el('again').disabled = false;
    var when = new Date(second * 1000);
    say(names.input + (picture.note ? ' (' + picture.note + ')' : '') + ' at second ' + second +
        (isNaN(when.getTime()) ? '' : ' (' + when.toISOString().replace('.000Z', ' UTC').replace('T', ' ') + ')') +
        ', made in ' + Math.round(took) + ' ms' + (result.status ? ', with problems:' : '.'));
  }
  var runs = 0;

  function choose(file) {
    if (!file) return;
    say('Reading ' + file.name + '\u2026');
    file.arrayBuffer().then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      if (isPcxName(file.name)) return { argument: file.name, bytes: bytes, depthPcx: null, note: '' };
      return imageDepths(file).then(function (found) {
        var pcx = depthPcx(found.depths);
        var note = 'depths by the Pillow recipe' + (found.width === WIDTH && found.height === HEIGHT ? '' :
          ', scaled by the browser from ' + found.width + ' \u00d7 ' + found.height + ', may differ slightly from Pillow');
        return { argument: pcxNameFor(file.name), bytes: pcx, depthPcx: pcx, note: note };
      }, function () {
        // Not a picture the browser knows: the program's reader says why.
        return { argument: file.name, bytes: bytes, depthPcx: null, note: '' };
      });
    }).then(function (chosen) {
      picture = chosen;
      el('second').value = String(Math.floor(Date.now() / 1000));
      convert();
    }, function (error) {
      say('Cannot read ' + file.name + ': ' + error);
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

  var MODIFIERS = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'OS'];
  document.addEventListener('keydown', function (event) {
    if (!document.fullscreenElement || MODIFIERS.indexOf(event.key) >= 0) return;
    event.preventDefault();
    endFullScreen();
  });
  el('view').addEventListener('click', endFullScreen);
  document.addEventListener('fullscreenchange', function () {
    layout();
    if (!document.fullscreenElement) el('fullscreen').focus();
  });
  window.addEventListener('resize', layout);

  el('help-link').addEventListener('click', function (event) {
    event.preventDefault();
    var help = el('help');
    help.hidden = !help.hidden;
    this.setAttribute('aria-expanded', String(!help.hidden));
    layout();
  });
  el('picture').addEventListener('change', function () { choose(this.files[0]); });
  el('again').addEventListener('click', convert);
  el('second').addEventListener('keydown', function (event) {
    if (event.key === 'Enter') convert();
  });
  el('fullscreen').addEventListener('click', fullScreen);

  // The smallest module with a SIMD instruction (i8x16.splat, i8x16.popcnt).
  var SIMD_PROBE = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0,
    253, 15, 253, 98, 11];
  var NEEDS = 'It needs WebAssembly with SIMD (Chromium 91, Firefox 89, Safari 16.4 or later).';

  layout();
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(new Uint8Array(SIMD_PROBE))) {
    say('This browser cannot run the converter. ' + NEEDS);
    return;
  }
  createTavelin().then(function (module) {
    tavelin = module;
    el('picture').disabled = false;
    el('second').disabled = false;
    say('Choose a depth picture.');
    document.body.dataset.ready = 'yes';
  }, function (error) {
    say('This browser cannot run the converter: ' + error + '. ' + NEEDS);
  });
})();
