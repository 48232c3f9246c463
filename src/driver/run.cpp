#include "run.h"

#include "imagefiles/pcx.h"
#include "imagefiles/problems.h"
#include "imagefiles/raw_bitmap.h"
#include "imagefiles/safe_output.h"
#include "names.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "stereo/picture_buffers.h"
#include "stereo/stereogram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void run_conversion(std::string& name, const RunNotes& notes)
{
    // Some names give an output name equal to the input ("a.srd.pcx").
    set_protected_input(name);
    say("Welcome to the SIRDS PCX converter.\n");
    print_banner();
    allocate_depth_map();
    say("Allocated Buffer OK.\n");
    say("About to read in pic...\n");
    read_pcx_depth(name);
    // Told with the reader's own line, as the picture is read, not once the viewing is over.
    if (!notes.about.empty()) {
        report_problem(notes.about, notes.after_reading);
    }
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
    if (notes.write_outputs) {
        write_raw_bitmap(name);
        write_mono_pcx(mono_pcx_name);
    }
    say("Done.\n");
    print_banner();
}

namespace {
// A transcript that did not reach its reader in full is a failure too, told
// once at the end, as the files come first.
bool standard_output_written()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return true;
    }
    const int error = write_error(errno);
    report_problem("standard output", std::string("not all of it was written: ") +
                                          (error != 0 ? std::strerror(error) : "write error"));
    return false;
}
} // namespace

int tavelin_main(int argc, const char* const* argv)
{
    if (is_help_request(argc, argv)) {
        print_help();
        return standard_output_written() ? 0 : 1;
    }
    start_console();
    set_signal_cleanup(remove_unfinished_output);
    const std::string typed = argv[1];
    std::string name = typed;
    add_pcx_extension(name);
    RunNotes notes;
    const std::string file_part = typed.substr(file_name_start(typed));
    if (file_part.empty() || file_part == "." || file_part == "..") {
        // "pics/", "." or "..": the outputs would be hidden files named only
        // by their extension, so none is written.
        notes.about = typed;
        notes.after_reading = "names a folder, not a picture: no output is written";
        notes.write_outputs = false;
    } else if (name != typed && !is_existing_file(name) && is_existing_file(typed)) {
        // "depth.png" or "PHOTO.PCX" typed, and no such name plus .pcx: the
        // file the user meant is named, with what the program reads, right
        // after the line that the completed name could not be opened.
        notes.about = typed;
        notes.after_reading = std::string("not read: the picture must be a 256-colour PCX file, named as typed plus "
                                          "\".pcx\"; ") +
                              (manual_page_installed() ? "\"man tavelin\" tells how to make one"
                                                       : "\"Bring your own depth map\" in the README tells how "
                                                         "to make one");
    }
    run_conversion(name, notes);
    const bool transcript_written = standard_output_written();
    return any_problem_reported() || !transcript_written ? 1 : 0;
}
