// The running program's own file, as a full path, for finding what was
// installed beside it. Linux tells it; elsewhere it is worked out from how
// the program was started. CMake picks the file.
#pragma once

#include <string>

// Empty when it cannot be told.
std::string program_file();
