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

Module['tavelinNames'] = function (argument) {
  var name = function (which) {
    return ccall('tavelin_web_name', 'string', ['string', 'number'], [argument, which]);
  };
  return { input: name(0), srd: name(1), pcx: name(2) };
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

// The picture's place on a display of width x height device pixels.
Module['tavelinLayout'] = function (width, height) {
  var at = _tavelin_web_layout(width, height) >> 2;
  return { scale: HEAP32[at], left: HEAP32[at + 1], top: HEAP32[at + 2], tooSmall: HEAP32[at + 3] === 1 };
};

// Whether a key of the page's name for it, pressed alone, is a key press.
Module['tavelinKeyCounts'] = function (key) {
  return ccall('tavelin_web_key_counts', 'number', ['string'], [key]) === 1;
};

// argument: what the command line would get (a file name); bytes: the file's
// contents, or null for a file that is not there; second: the clock's second.
Module['tavelinConvert'] = function (argument, bytes, second) {
  if (!tavelinStarted) {
    _tavelin_web_start();
    tavelinStarted = true;
  }
  var names = Module['tavelinNames'](argument);
  tavelinEmptyFolder();
  if (bytes !== null) FS.writeFile(names.input, bytes);
  tavelinLines = { out: [], err: [] };
  var status;
  try {
    status = ccall('tavelin_web_convert', 'number', ['string', 'number'], [names.input, tavelinLowBits(second)]);
  } finally {
    var lines = tavelinLines;
    tavelinLines = null;
  }
  var display = _tavelin_web_display();
  var result = {
    names: names,
    status: status,
    problems: lines.err,
    transcript: lines.out,
    srd: tavelinReadOutput(names.srd, names.input),
    pcx: tavelinReadOutput(names.pcx, names.input),
    display: HEAPU8.slice(display, display + 38400),
  };
  tavelinEmptyFolder();
  return result;
};

