// The command line: the help test, the help screen and the three file names
// of a run, all formed from the first argument.
#pragma once

#include "imagefiles/file_names.h"

// True for no argument, an empty one, one that begins with " " or "?", one
// that begins with "/H" or "/h" and holds no other "/", and on Windows one
// that begins with "/?", its own way to ask. (-h and --help list the options
// instead.)
bool is_help_request(int argc, const char* const* argv, NameSystem system = THIS_SYSTEM);

void print_help();
