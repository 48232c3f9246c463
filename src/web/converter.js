// Appended to the module: one conversion as the page and the tests make it.
// The picture is put in an otherwise empty folder of the in-memory file
// system under the name the program would open, the program runs there, and
// what it saved is read back.
var tavelinLines = null;
out = function (line) {
  if (tavelinLines) tavelinLines.out.push(line);
};
err = function (line) {
  if (tavelinLines) tavelinLines.err.push(line);
};

var TAVELIN_FOLDER = '/pictures';
var tavelinStarted = false;

function tavelinEmptyFolder() {
  if (!FS.analyzePath(TAVELIN_FOLDER).exists) FS.mkdir(TAVELIN_FOLDER);
  FS.chdir(TAVELIN_FOLDER);
  FS.readdir('.').forEach(function (entry) {
    if (entry !== '.' && entry !== '..') FS.unlink(entry);
  });
}

// A name that is the input's is never saved to: the file there is the input.
function tavelinReadOutput(name, input) {
  if (name === input || !FS.analyzePath(name).exists) return null;
  return { bytes: FS.readFile(name), mode: FS.stat(name).mode & 4095 };
}

// picture: the file is a picture that is not a PCX file, there under the
// name argument (see tavelin_web_name).
Module['tavelinNames'] = function (argument, picture) {
  var name = function (which) {
    return ccall('tavelin_web_name', 'string', ['string', 'number', 'number'], [argument, picture ? 1 : 0, which]);
  };
  return { input: name(0), srd: name(1), pcx: name(2), png: name(3) };
};

// The reasons the reader refuses a PCX file with.
Module['tavelinRefusals'] = function () {
  var reasons = [];
  for (var i = 0, reason; (reason = UTF8ToString(_tavelin_web_refusal(i))) !== ''; ++i) reasons.push(reason);
  return reasons;
};

// The most pixels the program takes of a picture.
Module['tavelinMaxPixels'] = function () {
  return _tavelin_web_max_pixels();
};

// The 640 x 480 depths of a width x height picture that the browser decoded,
// by the program's rules for grey levels and fitting, and its grey levels.
// rowsAt(y, count) gives count rows from row y as RGBA bytes: the picture is
// handed over a strip at a time, as a whole one in RGBA may not fit beside
// its grey levels.
var TAVELIN_STRIP_PIXELS = 1 << 20;
Module['tavelinPictureDepths'] = function (width, height, rowsAt) {
  var strip = Math.max(1, Math.floor(TAVELIN_STRIP_PIXELS / width));
  var grey = _malloc(width * height);
  var rgba = _malloc(width * 4 * Math.min(strip, height));
  var depths = _malloc(640 * 480);
  var colour = false;
  try {
    for (var y = 0; y < height; y += strip) {
      var count = Math.min(strip, height - y);
      HEAPU8.set(rowsAt(y, count), rgba);
      if (_tavelin_web_grey(rgba, width * count, grey + y * width)) colour = true;
    }
    _tavelin_web_fit(grey, width, height, depths);
    return { depths: HEAPU8.slice(depths, depths + 640 * 480), colour: colour,
      grey: HEAPU8.slice(grey, grey + width * height) };
  } finally {
    _free(grey);
    _free(rgba);
    _free(depths);
  }
};

// A width x height picture of grey levels as an 8-bit grey PNG file.
Module['tavelinGreyPng'] = function (grey, width, height) {
  var pixels = _malloc(grey.length);
  try {
    HEAPU8.set(grey, pixels);
    var file = _tavelin_web_grey_png(pixels, width, height);
    return HEAPU8.slice(file, file + _tavelin_web_grey_png_size());
  } finally {
    _free(pixels);
  }
};

// The program seeds from the clock's second modulo 2^32. second: a whole
// number of 0 or more, or its decimal digits as text for seconds beyond what
// a double holds exactly. Each step stays below 2^36, exact in a double.
function tavelinLowBits(second) {
  if (typeof second === 'number') return second % 4294967296;
  var bits = 0;
  for (var i = 0; i < second.length; ++i) bits = (bits * 10 + (second.charCodeAt(i) - 48)) % 4294967296;
  return bits;
}
Module['tavelinLowBits'] = tavelinLowBits;

// The example picture, built into the module so that the page needs nothing
// beside it.
Module['tavelinExample'] = function () {
  return FS.readFile('/example/scene.pcx');
};

// The picture's place on a display of width x height device pixels, dpi of
// them to the inch (0 when unknown: no cap on the scale).
Module['tavelinLayout'] = function (width, height, dpi) {
  var at = _tavelin_web_layout(width, height, dpi || 0) >> 2;
  return { scale: HEAP32[at], left: HEAP32[at + 1], top: HEAP32[at + 2], tooSmall: HEAP32[at + 3] === 1 };
};

// Whether a key of the page's name for it, pressed alone, is a key press.
Module['tavelinKeyCounts'] = function (key) {
  return ccall('tavelin_web_key_counts', 'number', ['string'], [key]) === 1;
};

// The stereogram's PNG file is saved away from the picture.
var TAVELIN_PNG_FOLDER = '/stereogram';
var TAVELIN_PNG_FILE = TAVELIN_PNG_FOLDER + '/stereogram.png';

// argument: what the command line would get (a file name); bytes: the file's
// contents, or null for a file that is not there; second: the clock's second.
// picture: the file is a picture that is not a PCX file (a PNG file), there
// under the name as typed; otherwise it is there under the name completed
// with ".pcx", as the program would open it. choices: options before the
// name, as the command line gives them (["--size=800x600", "--cross-eyed"]).
// One run saves all three files: the page's program writes --output's PNG
// file beside the .srd and .pc$ files, not in their place.
Module['tavelinConvert'] = function (argument, bytes, second, picture, choices) {
  if (!tavelinStarted) {
    _tavelin_web_start();
    tavelinStarted = true;
  }
  var names = Module['tavelinNames'](argument, picture);
  var input = picture ? argument : names.input;
  var low = tavelinLowBits(second);
  var options = choices || [];
  if (!FS.analyzePath(TAVELIN_PNG_FOLDER).exists) FS.mkdir(TAVELIN_PNG_FOLDER);
  tavelinEmptyFolder();
  if (bytes !== null) FS.writeFile(input, bytes);
  tavelinLines = { out: [], err: [] };
  var status;
  try {
    status = ccall('tavelin_web_convert', 'number', ['string', 'number', 'string'],
      [argument, low, options.concat(['--output=' + TAVELIN_PNG_FILE]).join('\n')]);
  } finally {
    var lines = tavelinLines;
    tavelinLines = null;
  }
  var png = FS.analyzePath(TAVELIN_PNG_FILE).exists ? FS.readFile(TAVELIN_PNG_FILE) : null;
  if (png) FS.unlink(TAVELIN_PNG_FILE);
  var display = _tavelin_web_display();
  var size = _tavelin_web_display_size() >> 2;
  var shown = { width: HEAP32[size], height: HEAP32[size + 1], rowBytes: HEAP32[size + 2] };
  var result = {
    names: names,
    status: status,
    problems: lines.err,
    transcript: lines.out,
    srd: tavelinReadOutput(names.srd, input),
    pcx: tavelinReadOutput(names.pcx, input),
    // The stereogram as --output saves it, when the program made one.
    png: png,
    // The picture as shown: its rows, and its size.
    display: HEAPU8.slice(display, display + shown.rowBytes * shown.height),
    shown: shown,
  };
  tavelinEmptyFolder();
  return result;
};
