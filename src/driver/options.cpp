#include "options.h"

#include <cstdio>
#include <getopt.h>

namespace {
// A whole number of 0 or more, any length, modulo 2^32 as the clock's second
// is kept.
bool parse_seed(const char* text, std::uint32_t& seed)
{
    std::uint32_t value = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10U + static_cast<std::uint32_t>(*c - '0');
    }
    seed = value;
    return true;
}

constexpr option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'v'},
    {"invert", no_argument, nullptr, 'i'},        {"no-view", no_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},  {"png", no_argument, nullptr, 'O'},
    {"seed", required_argument, nullptr, 's'},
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
        options.any = options.any || (i > 0 && std::string(argv[i]) == "--");
    }
    words.push_back(nullptr);
    opterr = 0;
    optind = 0; // starts afresh, also in a program that parses twice
    int c = 0;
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
            if (*optarg == '\0') {
                return "--output needs a file name, or - for standard output";
            }
            options.output = true;
            options.output_name = optarg;
            break;
        case 'O':
            options.output = true;
            options.output_name.clear();
            break;
        case 's':
            if (!parse_seed(optarg, options.seed)) {
                return std::string("--seed takes a whole number of 0 or more, not \"") + optarg + "\"";
            }
            options.seed_given = true;
            break;
        case ':':
            return optopt == 'o' ? "--output needs a file name, or - for standard output" : "--seed needs a number";
        default: {
            // An unknown long option is shown as typed; a short one by its
            // letter, as it may stand in a group of several ("-nx").
            const std::string shown = optopt == 0 ? std::string(words[static_cast<std::size_t>(optind) - 1])
                                                  : std::string("-") + static_cast<char>(optopt);
            return "unknown option " + shown + "; tavelin --help lists the options";
        }
        }
    }
    for (int i = optind; i < argc; ++i) {
        options.pictures.emplace_back(words[static_cast<std::size_t>(i)]);
    }
    if (!options.any || options.help || options.version) {
        return "";
    }
    if (options.pictures.empty()) {
        return "no picture named; tavelin --help lists the options";
    }
    if (options.output && !options.output_name.empty() && options.pictures.size() > 1) {
        return "--output=" + options.output_name + " names one file for " + std::to_string(options.pictures.size()) +
               " pictures; --png names each PNG after its picture";
    }
    return "";
}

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

void print_version()
{
    std::fputs("tavelin 1.0\n", stdout);
}
