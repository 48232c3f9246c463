#include "run.h"

#include "imagefiles/pcx.h"
#include "imagefiles/png_files.h"
#include "imagefiles/problems.h"
#include "imagefiles/raw_bitmap.h"
#include "imagefiles/safe_output.h"
#include "names.h"
#include "options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "stereo/picture_buffers.h"
#include "stereo/stereogram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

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

namespace {
void take_depths(const std::uint8_t* depths)
{
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            depth_map[x][y] = depths[y * SCREEN_WIDTH + x];
        }
    }
}

void invert_depths()
{
    for (auto* column : depth_map) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            column[y] = static_cast<std::uint8_t>(255 - column[y]);
        }
    }
}

void write_png(const RunSettings& settings)
{
    const std::vector<std::uint8_t> png = encode_mono_png(mono_bitmap, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (settings.png_stream != nullptr) {
        errno = 0;
        if (std::fwrite(png.data(), 1, png.size(), settings.png_stream) != png.size() ||
            std::fflush(settings.png_stream) != 0) {
            const int error = write_error(errno);
            report_problem("standard output", std::string("the PNG file was not all written: ") +
                                                  (error != 0 ? std::strerror(error) : "write error"));
        }
        return;
    }
    save_output_file(settings.png_name, [&png](std::FILE* stream) { std::fwrite(png.data(), 1, png.size(), stream); });
}
} // namespace

void run_conversion(std::string& name)
{
    run_conversion(name, RunSettings{});
}

void run_conversion(std::string& name, const RunSettings& settings)
{
    // Some names give an output name equal to the input ("a.srd.pcx").
    set_protected_input(settings.input_file.empty() ? name : settings.input_file);
    say("Welcome to the SIRDS PCX converter.\n");
    print_banner();
    allocate_depth_map();
    say("Allocated Buffer OK.\n");
    say("About to read in pic...\n");
    if (settings.depths != nullptr) {
        take_depths(settings.depths);
    } else {
        read_pcx_depth(name);
    }
    if (settings.invert) {
        invert_depths();
    }
    say("Pic read and converted to intermediate format OK...\n");
    say("Calculating");
    generate_stereogram();
    say("\nAbout to initialize graphics and blast to screen.\n");
    say("Hit any key when done viewing.\n");
    say("Hit any key to continue...\n");
    if (settings.view) {
        wait_for_key();
        show_stereogram();
        wait_for_key();
    } else {
        mark_guides_unshown();
    }
    release_depth_map();
    say("Saving...\n");
    if (settings.classic_files) {
        // The .pc$ name comes from the input name before the .srd writer rewrites it.
        std::string mono_pcx_name;
        make_mono_pcx_name(name, mono_pcx_name);
        write_raw_bitmap(name);
        write_mono_pcx(mono_pcx_name);
    }
    if (settings.png_stream != nullptr || !settings.png_name.empty()) {
        write_png(settings);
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

namespace {
std::time_t seed_second = 0;

std::time_t seed_clock()
{
    return seed_second;
}

enum class PngFile { not_png, read, failed };

// The picture's bytes where it begins as a PNG file does, up to the most a
// PNG file may have.
PngFile read_png_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& why_not)
{
    std::FILE* stream = open_picture_file(name, why_not);
    if (stream == nullptr) {
        return PngFile::not_png;
    }
    bytes.resize(8);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
    if (!has_png_signature(bytes.data(), bytes.size())) {
        std::fclose(stream);
        return PngFile::not_png;
    }
    std::uint8_t block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        if (bytes.size() + got > PNG_MAX_FILE_BYTES) {
            std::fclose(stream);
            why_not = "refused: the file is larger than " + std::to_string(PNG_MAX_FILE_BYTES >> 20) + " MiB";
            return PngFile::failed;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        why_not = "cannot read: read error";
        return PngFile::failed;
    }
    return PngFile::read;
}

// One picture, as typed, with the call's options; its exit status.
int convert(const std::string& typed, const Options& options, std::FILE* png_stream)
{
    forget_reported_problems();
    clear_mono_bitmap();
    std::string name = typed;
    add_pcx_extension(name);
    RunSettings settings;
    settings.invert = options.invert;
    settings.view = !options.no_view;
    settings.classic_files = !options.output;
    settings.png_stream = png_stream;
    std::vector<std::uint8_t> depths;
    bool typed_file_not_read = false;
    // A PNG file is read where the name completed with ".pcx" is no file, so
    // that every PCX run stays as it was.
    if (name != typed && !is_existing_file(name) && is_existing_file(typed)) {
        std::vector<std::uint8_t> bytes;
        std::string why_not;
        const PngFile kind = read_png_file(typed, bytes, why_not);
        GreyPicture picture;
        if (kind == PngFile::read) {
            why_not = decode_png_depths(bytes.data(), bytes.size(), picture);
        }
        if (kind == PngFile::not_png) {
            // "PHOTO.PCX" typed, and no such name plus .pcx: the file the user
            // meant is named once the run has told what it could not open.
            typed_file_not_read = true;
        } else if (!why_not.empty()) {
            // Nothing is run, so no file of an earlier run is replaced.
            report_problem(typed, why_not);
            return 1;
        } else {
            depths.resize(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
            fit_grey_picture(picture.pixels.data(), picture.width, picture.height, depths.data(), SCREEN_WIDTH,
                             SCREEN_HEIGHT);
            settings.depths = depths.data();
            settings.input_file = typed;
            name = pcx_name_for_picture(typed);
        }
    }
    if (options.output && png_stream == nullptr) {
        if (options.output_name.empty()) {
            std::string srd_name = name;
            std::string mono_pcx_name;
            make_mono_pcx_name(name, mono_pcx_name);
            make_srd_name(srd_name);
            settings.png_name = stereogram_png_name(settings.depths != nullptr ? typed : name,
                                                    {srd_name, mono_pcx_name});
        } else {
            settings.png_name = options.output_name;
        }
    }
    run_conversion(name, settings);
    if (typed_file_not_read) {
        report_problem(typed, "not read: the picture must be a PNG file, or a 256-colour PCX file named as typed "
                              "plus \".pcx\"; \"Bring your own depth map\" in the README tells how to make one");
    }
    return any_problem_reported() ? 1 : 0;
}
} // namespace

int tavelin_main(int argc, const char* const* argv)
{
    if (is_help_request(argc, argv)) {
        print_help();
        return standard_output_written() ? 0 : 1;
    }
    Options options;
    const std::string wrong = parse_options(argc, argv, options);
    if (!wrong.empty()) {
        std::fputs(("tavelin: " + wrong + "\n").c_str(), stderr);
        return 2;
    }
    if (options.help || options.version) {
        options.help ? print_options() : print_version();
        return standard_output_written() ? 0 : 1;
    }
    if (!options.any) {
        // The original command line: the first name alone, later ones unread.
        options.pictures.resize(1);
    }
    std::FILE* png_stream = nullptr;
    if (options.output && options.output_name == "-") {
        std::string why_not;
        png_stream = take_standard_output_for_data(why_not);
        if (png_stream == nullptr) {
            std::fputs(("tavelin: --output=-: " + why_not + "\n").c_str(), stderr);
            return 2;
        }
    }
    if (options.seed_given) {
        seed_second = static_cast<std::time_t>(options.seed);
        set_clock_source(seed_clock);
    }
    start_console();
    set_signal_cleanup(remove_unfinished_output);
    int status = 0;
    for (const std::string& picture : options.pictures) {
        status = std::max(status, convert(picture, options, png_stream));
    }
    const bool transcript_written = standard_output_written();
    if (png_stream != nullptr && std::fclose(png_stream) != 0) {
        status = 1;
    }
    return transcript_written ? status : std::max(status, 1);
}
