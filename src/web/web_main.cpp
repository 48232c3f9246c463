// The page's entry: each call is one run of the program on a picture in the
// in-memory file system, started as the command line would start it, with
// the clock fixed to the second the page asks for.
#include "driver/run.h"
#include "imagefiles/file_names.h"
#include "imagefiles/pcx.h"
#include "imagefiles/png_files.h"
#include "imagefiles/problems.h"
#include "platform/clock.h"
#include "platform/picture_layout.h"
#include "platform/video.h"
#include "platform/viewer_rules.h"
#include "stereo/picture_buffers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>
#include <sys/stat.h>

namespace {
std::time_t run_second = 0;
std::string names[4];
std::vector<std::uint8_t> grey_png;

std::time_t page_clock()
{
    return run_second;
}
} // namespace

extern "C" {

// The runtime starts with umask 0777, which would leave every saved file
// unreadable; a login shell's mask gives the modes the program gives at home.
EMSCRIPTEN_KEEPALIVE void tavelin_web_start()
{
    umask(022);
    set_clock_source(page_clock);
}

// The names of a run on `argument`, by the program's own rules: 0 the name
// the run goes under, 1 the .srd name, 2 the .pc$ name, 3 the stereogram's
// PNG as --png names it. picture: 1 when argument names a picture that is
// not a PCX file and is there under that name (a PNG file, or a picture
// the page makes a depth PCX of), which runs under the name its PCX would
// have, unless the name already holds ".pcx", which the program then opens
// as a PCX file.
EMSCRIPTEN_KEEPALIVE const char* tavelin_web_name(const char* argument, int picture, int which)
{
    const std::string typed = argument;
    std::string completed = typed;
    add_pcx_extension(completed);
    const bool other_picture = picture != 0 && completed != typed;
    if (other_picture) {
        completed = pcx_name_for_picture(typed);
    }
    names[0] = completed;
    make_mono_pcx_name(completed, names[2]);
    names[1] = completed;
    make_srd_name(names[1]);
    names[3] = stereogram_png_name(other_picture ? typed : completed, {names[1], names[2]});
    return which >= 0 && which < 4 ? names[which].c_str() : "";
}

// Grey levels of `count` pixels given as RGBA, by the program's own rule;
// alpha is ignored, as the program ignores it. Returns 1 when a pixel has
// colour, its three values not all the same.
EMSCRIPTEN_KEEPALIVE int tavelin_web_grey(const std::uint8_t* rgba, std::size_t count, std::uint8_t* grey)
{
    int colour = 0;
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
        colour |= rgba[0] != rgba[1] || rgba[1] != rgba[2] ? 1 : 0;
        grey[i] = luminance(rgba[0], rgba[1], rgba[2]);
    }
    return colour;
}

// A width x height grey picture fitted to the stereogram's 640 x 480 depths
// by the program's own rule.
EMSCRIPTEN_KEEPALIVE void tavelin_web_fit(const std::uint8_t* grey, std::size_t width, std::size_t height,
                                          std::uint8_t* depths)
{
    fit_grey_picture(grey, width, height, depths, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// A grey picture as the 8-bit grey PNG file the program writes, for a
// picture the browser decoded to be read by the program as a PNG file; its
// size in bytes comes from tavelin_web_grey_png_size.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavelin_web_grey_png(const std::uint8_t* grey, std::size_t width,
                                                              std::size_t height)
{
    grey_png = encode_grey_png(grey, width, height);
    return grey_png.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t tavelin_web_grey_png_size()
{
    return grey_png.size();
}

// The reasons the reader gives for a PCX file it refuses, one by one, then
// "": a run that gives one of them made a flat scene.
EMSCRIPTEN_KEEPALIVE const char* tavelin_web_refusal(int which)
{
    switch (which) {
    case 0:
        return pcx_refusal_reason(PcxRefusal::not_version_5);
    case 1:
        return pcx_refusal_reason(PcxRefusal::no_palette);
    default:
        return "";
    }
}

// The most pixels the program decodes of a picture.
EMSCRIPTEN_KEEPALIVE double tavelin_web_max_pixels()
{
    return static_cast<double>(PNG_MAX_PIXELS);
}

// One run of the program on a picture name at a calendar second, each as
// clean as the first in a fresh process. The run keeps only the second's low
// 32 bits, as the program does, so the page hands over just those: time_t is
// 32 bits here and would not hold a later second. choices: the page's
// options, one a line, as the command line would give them ("--size=800x600");
// the program's own parser takes them, and refuses them as it does. Returns
// the program's exit status. The name comes after "--", so that one beginning
// with "-" is a picture too.
EMSCRIPTEN_KEEPALIVE int tavelin_web_convert(const char* argument, std::uint32_t second_low_bits, const char* choices)
{
    // Modular: the run takes the same 32 bits back out.
    run_second = static_cast<std::time_t>(second_low_bits);
    // A picture the program refuses before its run shows nothing: the black
    // of the original screen.
    set_shown_picture(ShownPicture{});
    forget_reported_problems();
    std::vector<std::string> words{"tavelin"};
    std::istringstream lines(choices);
    for (std::string line; std::getline(lines, line);) {
        words.push_back(line);
    }
    words.emplace_back("--");
    words.emplace_back(argument);
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    const int status = tavelin_main(static_cast<int>(words.size()), argv.data(), true);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Where the last run's picture goes on a display of width x height device
// pixels at horizontal_dpi device pixels an inch, by the same rule as the
// program's windows: scale, left, top and 1 when the display is too small, in
// that order.
EMSCRIPTEN_KEEPALIVE const int* tavelin_web_layout(int width, int height, double horizontal_dpi)
{
    static int answer[4];
    const PictureLayout layout = lay_out_picture(shown_picture(), width, height, horizontal_dpi);
    answer[0] = layout.scale;
    answer[1] = layout.left;
    answer[2] = layout.top;
    answer[3] = layout.too_small ? 1 : 0;
    return answer;
}

// 1 when a key of this name (KeyboardEvent.key) pressed alone is a key press,
// by the same rule as the program's windows: a modifier alone is none.
EMSCRIPTEN_KEEPALIVE int tavelin_web_key_counts(const char* browser_key)
{
    KeyDown down;
    down.modifier = modifier_named(browser_key);
    return meaning_of_key_down(down, false) != KeyMeaning::nothing ? 1 : 0;
}

// The picture as the run showed it, guide squares included: its rows of
// bytes from tavelin_web_display_size.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavelin_web_display()
{
    return display_memory();
}

// The shown picture's width, height and bytes in a row, in that order.
EMSCRIPTEN_KEEPALIVE const int* tavelin_web_display_size()
{
    static int answer[3];
    answer[0] = shown_picture().width;
    answer[1] = shown_picture().height;
    answer[2] = static_cast<int>(shown_picture().row_bytes);
    return answer;
}
}
