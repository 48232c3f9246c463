// Where the display module lies: always relative to the program's own file,
// so that neither the current folder nor the environment can slip another
// library into the process.
#pragma once

#include <string>
#include <vector>

struct ModuleSearch {
    // The module's path; empty when it is in none of the places.
    std::string found;
    // Every place looked at, in order, for telling the user where the module
    // belongs. Empty when the program's own file could not be told.
    std::vector<std::string> looked_in;
};

// The module `module_name` of the program whose file is `executable` (a full
// path): <folder>/../lib/tavelin/<module_name> as installed, or else
// <folder>/<module_name> as built, <folder> being the executable's folder.
ModuleSearch find_display_module(const std::string& executable, const std::string& module_name);

// The same for the running program (program_file.h) and the display module
// the build made for it.
ModuleSearch find_display_module();
