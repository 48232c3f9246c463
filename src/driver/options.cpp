/*
 * Turns the command line into an Options value, or into a one-line message that says what is wrong
 * with it. parse_options lets getopt_long walk a copy of the argument pointers, has small strict
 * parsers check each numeric value, and collects the remaining words as picture names once the
 * walk is over. Checks that depend on several options wait until after the walk, so the order in
 * which options are typed does not matter to them. Nothing is printed while parsing: the caller
 * gets the message back and decides where it goes. The help and version texts are printed by
 * separate functions that the caller picks from the flags set here.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>

namespace {
// A whole number of 0 or more, any length, modulo 2^32 as the clock's second
// is kept.
bool parse_seed(const char* text, std::uint32_t& seed)
{
    std::uint32_t value = 0;
    // Without this test an empty value, as in --seed=, would pass the loop untouched and count as
    // seed 0.
    if (*text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        // Unsigned arithmetic wraps, which gives the modulo 2^32 at each step: "4294967297" ends
        // as 1, the same seed as "1".
        value = value * 10U + static_cast<std::uint32_t>(*c - '0');
    }
    seed = value;
    return true;
}

// A whole number from low to high, digits only.
bool parse_whole(const char* text, int low, int high, int& number)
{
    long value = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        // The test of value against high comes before the next digit is added, so value stays
        // below about ten times high and a long is never overflowed, however many digits are
        // typed. With high 640, "64000" is refused at its fifth character, when value is already
        // 6400.
        if (*c < '0' || *c > '9' || value > high) {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    // The loop tests value only when another digit follows, so a number that passes high with its
    // last digit, such as "6400" against 640, is caught here. number is left untouched on failure.
    if (value < low || value > high) {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

// WxH, each side a whole number within the generator's limits.
bool parse_size(const char* text, int& width, int& height)
{
    // The split is at the first x: "640x480" gives "640" and "480". In "64x64x64" the second part
    // is "64x64", which parse_whole refuses for its letter.
    const char* x = text;
    while (*x != '\0' && *x != 'x' && *x != 'X') {
        ++x;
    }
    if (*x == '\0') {
        return false;
    }
    const std::string w(text, x);
    // The width is stored before the height is checked, so after a failure the caller may hold a
    // new width with the old height; parse_options returns an error then.
    return parse_whole(w.c_str(), MIN_PICTURE_SIDE, MAX_PICTURE_SIDE, width) &&
           parse_whole(x + 1, MIN_PICTURE_SIDE, MAX_PICTURE_SIDE, height);
}

// A decimal number above 0 and below 1, such as 0.5 or .25.
bool parse_depth_factor(const char* text, double& mu)
{
    int points = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        points += *c == '.';
        // Letting through digits and points alone keeps out forms that strtod would accept, such
        // as "1e-1", "0x1" or " .5".
        if ((*c < '0' || *c > '9') && *c != '.') {
            return false;
        }
    }
    // strtod would stop at a second point and read "0.5.1" as 0.5, so the points are counted
    // first.
    if (points > 1) {
        return false;
    }
    // "" and "." read as 0, which is refused below.
    const double value = std::strtod(text, nullptr);
    if (!(value > 0.0 && value < 1.0)) {
        return false;
    }
    mu = value;
    return true;
}

// The options without a letter of their own.
enum LongOnly : int { SIZE = 256, EYE_SEPARATION_OPTION, DEPTH_OPTION, CROSS_EYED, OVERSAMPLE };

// The last field is what getopt_long returns, so a long option with a letter there shares that
// letter's case below. The values from 256 up cannot collide with a character. The all-zero entry
// ends the table, as getopt_long requires.
constexpr option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'v'},
    {"invert", no_argument, nullptr, 'i'},        {"no-view", no_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},  {"png", no_argument, nullptr, 'O'},
    {"seed", required_argument, nullptr, 's'},
    {"size", required_argument, nullptr, SIZE},   {"eye-separation", required_argument, nullptr, EYE_SEPARATION_OPTION},
    {"depth", required_argument, nullptr, DEPTH_OPTION}, {"cross-eyed", no_argument, nullptr, CROSS_EYED},
    {"oversample", required_argument, nullptr, OVERSAMPLE},
    {nullptr, 0, nullptr, 0},
};
} // namespace

std::string parse_options(int argc, const char* const* argv, Options& options)
{
    options = Options{};
    // getopt_long reorders the pointers, not the texts: it gets a copy.
    std::vector<char*> words;
    for (int i = 0; i < argc; ++i) {
        words.push_back(const_cast<char*>(argv[i]));
        // getopt_long swallows "--" without returning it, so the loop below would not notice it.
        // It is looked for here, so that "-- a.pcx b.pcx" converts both names instead of the first
        // alone.
        options.any = options.any || (i > 0 && std::string(argv[i]) == "--");
    }
    words.push_back(nullptr);
    // Keeps getopt_long from printing its own messages. The leading ":" in the option string makes
    // a missing value come back as ':' instead of '?', so the two mistakes can be told apart.
    opterr = 0;
    optind = 0; // starts afresh, also in a program that parses twice
    int c = 0;
    std::string eye_separation_text;
    bool eye_separation_given = false;
    while ((c = getopt_long(argc, words.data(), ":hvino:Os:", LONG_OPTIONS, nullptr)) != -1) {
        options.any = true;
        switch (c) {
        case 'h':
            options.help = true;
            break;
        case 'v':
            options.version = true;
            break;
        case 'i':
            options.invert = true;
            break;
        case 'n':
            options.no_view = true;
            break;
        case 'o':
            // An empty name is refused because an empty output_name stands for --png.
            if (*optarg == '\0') {
                return "--output needs a file name, or - for standard output";
            }
            options.output = true;
            options.output_name = optarg;
            break;
        case 'O':
            options.output = true;
            // Clearing the name lets the later option win: "-o a.png -O" names the PNG after the
            // picture, and the reverse order uses a.png.
            options.output_name.clear();
            break;
        case 's':
            if (!parse_seed(optarg, options.seed)) {
                return std::string("--seed takes a whole number of 0 or more, not \"") + optarg + "\"";
            }
            options.seed_given = true;
            break;
        case SIZE:
            if (!parse_size(optarg, options.stereo.width, options.stereo.height)) {
                return "--size takes WIDTHxHEIGHT, each from " + std::to_string(MIN_PICTURE_SIDE) + " to " +
                       std::to_string(MAX_PICTURE_SIDE) + " pixels, not \"" + optarg + "\"";
            }
            break;
        case EYE_SEPARATION_OPTION:
            eye_separation_text = optarg; // checked against the width once all options are read
            eye_separation_given = true;
            break;
        case DEPTH_OPTION:
            if (!parse_depth_factor(optarg, options.stereo.depth_of_field)) {
                return std::string("--depth takes a number above 0 and below 1, such as 0.5, not \"") + optarg + "\"";
            }
            break;
        case CROSS_EYED:
            options.stereo.cross_eyed = true;
            break;
        case OVERSAMPLE:
            if (!parse_whole(optarg, 1, MAX_OVERSAMPLE, options.stereo.oversample)) {
                return "--oversample takes a whole number from 1 to " + std::to_string(MAX_OVERSAMPLE) + ", not \"" +
                       optarg + "\"";
            }
            break;
        case ':':
            // optopt holds the table value of the option that lacks its value, so -o and --output
            // share one message. The long-only options are shown as typed, from the last word
            // scanned.
            switch (optopt) {
            case 'o':
                return "--output needs a file name, or - for standard output";
            case 's':
                return "--seed needs a number";
            default:
                return std::string(words[static_cast<std::size_t>(optind) - 1]) + " needs a value; tavelin --help tells which";
            }
        default: {
            // An unknown long option is shown as typed; a short one by its
            // letter, as it may stand in a group of several ("-nx").
            const std::string shown = optopt == 0 ? std::string(words[static_cast<std::size_t>(optind) - 1])
                                                  : std::string("-") + static_cast<char>(optopt);
            return "unknown option " + shown + "; tavelin --help lists the options";
        }
        }
    }
    // The names are read from words, not argv, because the reordering that moves them behind the
    // options happens in the copy.
    for (int i = optind; i < argc; ++i) {
        options.pictures.emplace_back(words[static_cast<std::size_t>(i)]);
    }
    // Help and version need no picture, so they leave before the checks below. A bad value found
    // in the loop has already returned its message, even beside --help.
    if (!options.any || options.help || options.version) {
        return "";
    }
    // The upper limit is the final width, so "--eye-separation=200 --size=128x128" is refused in
    // either order.
    if (eye_separation_given &&
        !parse_whole(eye_separation_text.c_str(), 1, options.stereo.width, options.stereo.eye_separation)) {
        return "--eye-separation takes a whole number of pixels from 1 to the picture's width (" +
               std::to_string(options.stereo.width) + "), not \"" + eye_separation_text + "\"";
    }
    if (options.pictures.empty()) {
        return "no picture named; tavelin --help lists the options";
    }
    // This also stops "-" with several pictures, which would put more than one PNG into a single
    // stream.
    if (options.output && !options.output_name.empty() && options.pictures.size() > 1) {
        return "--output=" + options.output_name + " names one file for " + std::to_string(options.pictures.size()) +
               " pictures; --png names each PNG after its picture";
    }
    return "";
}

// The limits and defaults in this text are written out by hand, not built from the constants the
// parsers use, so a change to MAX_PICTURE_SIDE or MAX_OVERSAMPLE, for instance, has to be repeated
// here.
void print_options()
{
    std::fputs("Usage: tavelin [OPTION]... PICTURE...\n"
               "Turns each depth picture (a 256-colour PCX file, or a PNG file) into a\n"
               "640 x 480 random-dot stereogram, shows it, and saves it as PICTURE.srd and\n"
               "PICTURE.pc$. White (255) is near, black (0) far.\n"
               "\n"
               "  -i, --invert         near is dark: every depth d is taken as 255 - d\n"
               "  -n, --no-view        no key waits and no picture shown, for scripts\n"
               "  -o, --output=FILE    save the stereogram as a 1-bit PNG file instead of the\n"
               "                       .srd and .pc$ files; FILE - is standard output, and the\n"
               "                       run's messages then go to standard error\n"
               "  -O, --png            the same, the PNG named after the picture: PICTURE.png,\n"
               "                       or PICTURE-stereogram.png where that is the picture\n"
               "  -s, --seed=N         make the dots from N (a whole number) instead of the\n"
               "                       clock's current second; the same N gives the same dots\n"
               "      --size=WxH       a stereogram of W x H pixels (64x64 to 8192x8192); a PNG\n"
               "                       picture is scaled to it, a PCX one fills its top-left\n"
               "                       640 x 480 corner\n"
               "      --eye-separation=PX  the eyes' distance in pixels (default 180): the\n"
               "                       background repeats every PX / 2 pixels\n"
               "      --depth=MU       the depth of the scene, above 0 and below 1, as a share of\n"
               "                       the distance to the screen (default 0.333333333)\n"
               "      --cross-eyed     for eyes that cross in front of the screen\n"
               "      --oversample=N   each row made N times wider and averaged (1 to 8): depth\n"
               "                       in finer steps, in a grey PNG; .srd and .pc$ stay 1-bit\n"
               "  -h, --help           this list, then exit\n"
               "  -v, --version        the version, then exit\n"
               "\n"
               "Without options, only the first name is used, and '?' or /H shows the\n"
               "original help screen. -- ends the options; a picture whose name begins with\n"
               "- can also be named ./-name. Exit status: 0 done, 1 a picture or file could\n"
               "not be read or written (the worst of all pictures), 2 a wrong command line,\n"
               "10 out of memory.\n",
               stdout);
}

// The version number is also spelled out in print_banner, so both must change together.
void print_version()
{
    std::fputs("tavelin 1.0\n", stdout);
}
