// One conversion run, from the welcome line to the closing banner.
#pragma once

#include <string>

void print_banner();

// What the command line adds to a run: a line told right after the
// picture is read, and whether the outputs are written.
struct RunNotes {
    std::string about;         // the name the line is about; empty: no line
    std::string after_reading; // the line's text
    bool write_outputs = true;
};

// name is the completed input name; it ends up holding the .srd name.
void run_conversion(std::string& name, const RunNotes& notes = {});

// The program: help screen or one run. Returns the exit status: 0, or 1 when
// a file could not be read or written or standard output took not all of the
// transcript.
int tavelin_main(int argc, const char* const* argv);
