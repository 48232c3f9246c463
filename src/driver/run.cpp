#include "run.h"

#include "imagefiles/pcx.h"
#include "imagefiles/problems.h"
#include "imagefiles/raw_bitmap.h"
#include "imagefiles/safe_output.h"
#include "names.h"
#include "platform/console.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "stereo/picture_buffers.h"
#include "stereo/stereogram.h"

#include <cstdio>

namespace {
void say(const char* text)
{
    std::fputs(text, stdout);
}
} // namespace

void print_banner()
{
    say("\nTavelin SIRDS converter, version 1.0, by the Tavelin authors\n");
    say("Free to copy and share; pass it on unchanged and with this notice.\n");
    say("No warranty of any kind is given or implied.\n\n");
}

void run_conversion(std::string& name)
{
    // Some names give an output name equal to the input ("a.srd.pcx").
    set_protected_input(name);
    say("Welcome to the SIRDS PCX converter.\n");
    print_banner();
    allocate_depth_map();
    say("Allocated Buffer OK.\n");
    say("About to read in pic...\n");
    read_pcx_depth(name);
    say("Pic read and converted to intermediate format OK...\n");
    say("Calculating");
    generate_stereogram();
    say("\nAbout to initialize graphics and blast to screen.\n");
    say("Hit any key when done viewing.\n");
    say("Hit any key to continue...\n");
    wait_for_key();
    show_stereogram();
    wait_for_key();
    release_depth_map();
    say("Saving...\n");
    // The .pc$ name comes from the input name before the .srd writer rewrites it.
    std::string mono_pcx_name;
    make_mono_pcx_name(name, mono_pcx_name);
    write_raw_bitmap(name);
    write_mono_pcx(mono_pcx_name);
    say("Done.\n");
    print_banner();
}

int tavelin_main(int argc, const char* const* argv)
{
    if (is_help_request(argc, argv)) {
        print_help();
        return 0;
    }
    start_console();
    std::string name = argv[1];
    add_pcx_extension(name);
    run_conversion(name);
    return any_problem_reported() ? 1 : 0;
}
