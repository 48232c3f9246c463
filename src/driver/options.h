// The options of the command line, GNU style, for scripts and other depth
// pictures. A command line without any keeps the original single-picture run.
#pragma once

#include "stereo/stereogram.h"

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    // An option, or "--", was given: every name is then a picture.
    bool any = false;
    bool help = false;
    bool version = false;
    bool invert = false;
    bool no_view = false;
    bool output = false;
    std::string output_name; // "" named after the picture (--png); "-" standard output
    bool seed_given = false;
    std::uint32_t seed = 0; // the second the dots come from, modulo 2^32
    std::vector<std::string> pictures;
    // --size, --eye-separation, --depth, --cross-eyed, --oversample.
    StereoSettings stereo;
    // The .srd and .pc$ files are written beside the PNG file of --output:
    // for the web page, which offers all three from one run. No command
    // line sets it.
    bool every_file = false;
};

// Reads argv[1 ...]. Returns "" or the one line that says what is wrong.
std::string parse_options(int argc, const char* const* argv, Options& options);

// --help: the options, one a line.
void print_options();

// --version.
void print_version();
