// Where the display module lies: always relative to the program's own file,
// so that neither the current folder nor the environment can slip another
// library into the process.
#pragma once

#include <string>

// The module `module_name` of the program whose file is `executable` (a full
// path): <folder>/../lib/tavelin/<module_name> as installed, or else
// <folder>/<module_name> as built, <folder> being the executable's folder.
// Empty when neither is a file.
std::string find_display_module(const std::string& executable, const std::string& module_name);

// The same for the running program, found through /proc/self/exe, and the
// display module the build made for it. Empty when that cannot be told.
std::string find_display_module();
