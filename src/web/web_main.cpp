// The page's entry: each call is one run of the program on a picture in the
// in-memory file system, started as the command line would start it, with
// the clock fixed to the second the page asks for.
#include "driver/run.h"
#include "imagefiles/file_names.h"
#include "imagefiles/problems.h"
#include "platform/clock.h"
#include "platform/picture_layout.h"
#include "platform/video.h"
#include "platform/viewer_rules.h"
#include "stereo/picture_buffers.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <emscripten/emscripten.h>
#include <sys/stat.h>

namespace {
std::time_t run_second = 0;
std::string names[3];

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

// The names of a run on `argument`, by the program's own rules: 0 the
// completed input name, 1 the .srd name, 2 the .pc$ name.
EMSCRIPTEN_KEEPALIVE const char* tavelin_web_name(const char* argument, int which)
{
    std::string completed = argument;
    add_pcx_extension(completed);
    names[0] = completed;
    make_mono_pcx_name(completed, names[2]);
    names[1] = completed;
    make_srd_name(names[1]);
    return which >= 0 && which < 3 ? names[which].c_str() : "";
}

// One run on the completed input name at a calendar second, each as clean as
// the first in a fresh process. The run keeps only the second's low 32 bits,
// as the program does, so the page hands over just those: time_t is 32 bits
// here and would not hold a later second. Returns 1 when a problem was
// reported (on standard error), as the program's exit status would.
EMSCRIPTEN_KEEPALIVE int tavelin_web_convert(const char* completed_name, std::uint32_t second_low_bits)
{
    // Modular: the run takes the same 32 bits back out.
    run_second = static_cast<std::time_t>(second_low_bits);
    clear_mono_bitmap();
    forget_reported_problems();
    std::string name = completed_name;
    run_conversion(name);
    std::fflush(stdout);
    std::fflush(stderr);
    return any_problem_reported() ? 1 : 0;
}

// Where the picture goes on a display of width x height device pixels, by
// the same rule as the program's windows: scale, left, top and 1 when the
// display is too small, in that order. The browser does not know the size of
// a pixel on the glass, so no DPI is given.
EMSCRIPTEN_KEEPALIVE const int* tavelin_web_layout(int width, int height)
{
    static int answer[4];
    const PictureLayout layout = lay_out_picture(width, height);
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

// The picture as the run showed it, guide squares included.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavelin_web_display()
{
    return display_memory();
}
}
