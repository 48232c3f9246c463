// One conversion run, from the welcome line to the closing banner.
#pragma once

#include "stereo/stereogram.h"

#include <cstdint>
#include <cstdio>
#include <string>

void print_banner();

// What a run may do besides the original run.
struct RunSettings {
    // Depths to take instead of reading the named picture: stereo.width x
    // stereo.height, row by row, top first.
    const std::uint8_t* depths = nullptr;
    // The file actually read, never to be replaced by an output ("" for the
    // completed name).
    std::string input_file;
    bool invert = false;
    // false: no key waits and nothing shown; the guide marks are drawn all the same.
    bool view = true;
    // The .srd and .pc$ files.
    bool classic_files = true;
    // The stereogram as a 1-bit PNG: to png_stream where there is one, else
    // to the file png_name where that is not empty.
    std::string png_name;
    std::FILE* png_stream = nullptr;
    // The picture's size and the generator's choices. With the defaults the
    // run is the original one, byte for byte.
    StereoSettings stereo;
    // A line told right after the picture is read, about the name typed; no
    // line where note_about is empty.
    std::string note_about;
    std::string note;
};

// name is the completed input name; it ends up holding the .srd name.
void run_conversion(std::string& name);
void run_conversion(std::string& name, const RunSettings& settings);

// The program: help screen, options, or runs. Returns the exit status: 0,
// 1 when a file could not be read or written or standard output took not all
// of the transcript, 2 for a command line that cannot be followed.
// every_file: --output's PNG file comes beside the .srd and .pc$ files
// instead of in their place, for a caller that offers all three.
int tavelin_main(int argc, const char* const* argv, bool every_file = false);
