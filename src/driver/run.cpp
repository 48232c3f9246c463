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
#include "platform/viewer_rules.h"
#include "screen/screen.h"
#include "stereo/picture_buffers.h"
#include "stereo/stereogram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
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

void write_png(const RunSettings& settings, const std::vector<std::uint8_t>& png)
{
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
bool is_classic(const StereoSettings& stereo)
{
    const StereoSettings classic;
    return stereo.width == classic.width && stereo.height == classic.height &&
           stereo.eye_separation == classic.eye_separation && stereo.depth_of_field == classic.depth_of_field &&
           stereo.cross_eyed == classic.cross_eyed && stereo.oversample == classic.oversample;
}

// A stereogram made with other choices than the original ones, in buffers of
// its own size: the depths row by row, the 1-bit picture in rows of
// (width + 7) / 8 bytes, and the grey picture of an oversampled one.
struct ChosenPicture {
    StereoSettings stereo;
    std::size_t row_bytes = 0;
    std::vector<std::uint8_t> depths;
    // The depths the picture is made from: those above, or the caller's
    // where they need no change.
    const std::uint8_t* depth_rows = nullptr;
    std::vector<std::uint8_t> bits;
    std::vector<std::uint8_t> grey;

    std::size_t at(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(stereo.width) + static_cast<std::size_t>(x);
    }
};

void allocate_chosen_picture(ChosenPicture& picture, const StereoSettings& stereo, bool own_depths)
{
    picture.stereo = stereo;
    picture.row_bytes = static_cast<std::size_t>(stereo.width + 7) / 8;
    const std::size_t pixels = static_cast<std::size_t>(stereo.width) * static_cast<std::size_t>(stereo.height);
    try {
        if (own_depths) {
            picture.depths.assign(pixels, 0);
            picture.depth_rows = picture.depths.data();
        }
        picture.bits.assign(picture.row_bytes * static_cast<std::size_t>(stereo.height), 0);
        if (stereo.oversample > 1) {
            picture.grey.assign(pixels, 0);
        }
    } catch (const std::bad_alloc&) {
        set_text_mode();
        say("Memory Error!!!\n");
        std::exit(10);
    }
}

// A PCX picture is read as always, into the 640 x 480 depth map; that is the
// top-left corner of a picture of another size, the rest background.
void take_depth_map_corner(ChosenPicture& picture)
{
    for (int y = 0; y < std::min(picture.stereo.height, SCREEN_HEIGHT); ++y) {
        for (int x = 0; x < std::min(picture.stereo.width, SCREEN_WIDTH); ++x) {
            picture.depths[picture.at(x, y)] = depth_map[x][y];
        }
    }
}

void put_progress_dot()
{
    std::putchar('.');
}

// Two white squares one background separation apart near the bottom edge,
// as large against the width as the original 10 x 10 ones are against 640:
// for the original choices they are exactly those. Each is side x side from
// row top, centred on its column.
struct GuideSquares {
    int side;
    int separation;
    int left_centre;
    int top;
};

GuideSquares guide_squares(const StereoSettings& stereo)
{
    const int side = std::max(2, 10 * stereo.width / SCREEN_WIDTH);
    const int separation = background_separation(stereo);
    return {side, separation, stereo.width / 2 - separation / 2, stereo.height * 19 / 20};
}

void draw_guide_squares(ChosenPicture& picture)
{
    const int width = picture.stereo.width;
    const int height = picture.stereo.height;
    const GuideSquares guides = guide_squares(picture.stereo);
    const int side = guides.side;
    const int top = guides.top;
    for (const int centre : {guides.left_centre, guides.left_centre + guides.separation}) {
        for (int y = top; y < std::min(height, top + side); ++y) {
            for (int x = std::max(0, centre - side / 2); x < std::min(width, centre - side / 2 + side); ++x) {
                picture.bits[static_cast<std::size_t>(y) * picture.row_bytes + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80u >> (x % 8));
                if (!picture.grey.empty()) {
                    picture.grey[picture.at(x, y)] = 255;
                }
            }
        }
    }
}

// The picture as a display is told of it: its size and where its guide
// squares are, which a display too small for it keeps in view.
ShownPicture shown_picture_of(const ChosenPicture& picture)
{
    const GuideSquares guides = guide_squares(picture.stereo);
    ShownPicture shown;
    shown.width = picture.stereo.width;
    shown.height = picture.stereo.height;
    shown.row_bytes = picture.row_bytes;
    shown.guide_left = std::max(0, guides.left_centre - guides.side / 2);
    shown.guide_right = std::min(shown.width, guides.left_centre + guides.separation - guides.side / 2 + guides.side);
    shown.guide_top = guides.top;
    shown.guide_bottom = std::min(shown.height, guides.top + guides.side);
    shown.dot_period = guides.separation;
    return shown;
}

void make_chosen_picture(ChosenPicture& picture)
{
    StereoTarget target;
    target.bits = picture.bits.data();
    target.bits_stride = picture.row_bytes;
    target.grey = picture.grey.empty() ? nullptr : picture.grey.data();
    target.grey_stride = static_cast<std::size_t>(picture.stereo.width);
    target.row_done = put_progress_dot;
    make_stereogram(picture.stereo,
                    DepthSource{nullptr, picture.depth_rows, static_cast<std::size_t>(picture.stereo.width)},
                    target);
    draw_guide_squares(picture);
}

// The screen shows the 1-bit picture at its own size; the display lays it
// out as it does the original one. Where no memory can be had for it, the
// run goes on without the picture.
void show_chosen_picture(const ChosenPicture& picture)
{
    if (!set_shown_picture(shown_picture_of(picture))) {
        say_on_standard_error(message_line(COULD_NOT_SHOW, "no memory to show a picture of this size"));
        return;
    }
    show_picture_as_drawn(picture.bits.data());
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
    const bool classic = is_classic(settings.stereo);
    ChosenPicture chosen;
    if (!classic) {
        allocate_chosen_picture(chosen, settings.stereo, settings.depths == nullptr || settings.invert);
    }
    if (settings.depths != nullptr) {
        if (classic) {
            take_depths(settings.depths);
        } else if (settings.invert) {
            std::copy(settings.depths, settings.depths + chosen.depths.size(), chosen.depths.begin());
        } else {
            chosen.depth_rows = settings.depths;
        }
    } else {
        read_pcx_depth(name);
        if (!classic) {
            take_depth_map_corner(chosen);
        }
    }
    // Told with the reader's own line, as the picture is read, not once the
    // viewing is over.
    if (!settings.note_about.empty()) {
        report_problem(settings.note_about, settings.note);
    }
    if (settings.invert) {
        if (classic) {
            invert_depths();
        } else {
            for (auto& depth : chosen.depths) {
                depth = static_cast<std::uint8_t>(255 - depth);
            }
        }
    }
    say("Pic read and converted to intermediate format OK...\n");
    say("Calculating");
    if (classic) {
        generate_stereogram();
    } else {
        make_chosen_picture(chosen);
    }
    say("\nAbout to initialize graphics and blast to screen.\n");
    say("Hit any key when done viewing.\n");
    say("Hit any key to continue...\n");
    if (settings.view) {
        wait_for_key();
        if (classic) {
            set_shown_picture(ShownPicture{});
            show_stereogram();
        } else {
            show_chosen_picture(chosen);
        }
        wait_for_key();
    } else if (classic) {
        mark_guides_unshown();
    }
    release_depth_map();
    say("Saving...\n");
    if (settings.classic_files) {
        // The .pc$ name comes from the input name before the .srd writer rewrites it.
        std::string mono_pcx_name;
        make_mono_pcx_name(name, mono_pcx_name);
        if (classic) {
            write_raw_bitmap(name);
            write_mono_pcx(mono_pcx_name);
        } else {
            write_raw_bitmap(name, chosen.bits.data(), chosen.bits.size());
            write_mono_pcx(mono_pcx_name, chosen.bits.data(), chosen.stereo.width, chosen.stereo.height);
        }
    }
    if (settings.png_stream != nullptr || !settings.png_name.empty()) {
        const auto width = static_cast<std::size_t>(settings.stereo.width);
        const auto height = static_cast<std::size_t>(settings.stereo.height);
        // An oversampled picture's greys go into the PNG; the other files are 1-bit.
        write_png(settings, classic                ? encode_mono_png(mono_bitmap, SCREEN_WIDTH, SCREEN_HEIGHT)
                            : chosen.grey.empty() ? encode_mono_png(chosen.bits.data(), width, height)
                                                  : encode_grey_png(chosen.grey.data(), width, height));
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
    settings.classic_files = !options.output || options.every_file;
    settings.png_stream = png_stream;
    settings.stereo = options.stereo;
    std::vector<std::uint8_t> depths;
    const std::string file_part = typed.substr(file_name_start(typed));
    const bool names_a_folder = file_part.empty() || file_part == "." || file_part == "..";
    if (names_a_folder) {
        // "pics/", "." or "..": the outputs would be hidden files named only
        // by their extension, so none is written.
        settings.note_about = typed;
        settings.note = "names a folder, not a picture: no output is written";
        settings.classic_files = false;
    }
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
            // meant is named right after the line that the completed name
            // could not be opened.
            settings.note_about = typed;
            settings.note = std::string("not read: the picture must be a PNG file, or a 256-colour PCX file named "
                                        "as typed plus \".pcx\"; ") +
                            (manual_page_installed() ? "\"man tavelin\" tells how to make one"
                                                     : "\"Bring your own depth map\" in the README tells how to "
                                                       "make one");
        } else if (!why_not.empty()) {
            // Nothing is run, so no file of an earlier run is replaced.
            report_problem(typed, why_not);
            return 1;
        } else {
            const auto width = static_cast<std::size_t>(options.stereo.width);
            const auto height = static_cast<std::size_t>(options.stereo.height);
            if (picture.width == width && picture.height == height) {
                depths = std::move(picture.pixels); // each pixel is its own depth
            } else {
                depths.resize(width * height);
                fit_grey_picture(picture.pixels.data(), picture.width, picture.height, depths.data(), width,
                                 height);
            }
            settings.depths = depths.data();
            settings.input_file = typed;
            name = pcx_name_for_picture(typed);
        }
    }
    if (options.output && png_stream == nullptr && !names_a_folder) {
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
    return any_problem_reported() ? 1 : 0;
}
} // namespace

int tavelin_main(int argc, const char* const* argv, bool every_file)
{
    if (is_help_request(argc, argv)) {
        print_help();
        return standard_output_written() ? 0 : 1;
    }
    Options options;
    const std::string wrong = parse_options(argc, argv, options);
    options.every_file = every_file;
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
