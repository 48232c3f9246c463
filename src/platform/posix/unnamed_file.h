// A temporary file without a name in its folder, which nothing is left of
// wherever the process ends before it is named. Linux has it (O_TMPFILE,
// named through /proc); elsewhere every temporary file is named from the
// start. CMake picks the file.
#pragma once

#include <string>

// -1 where the file system or the system cannot make one.
int open_unnamed_file(const std::string& folder);

// Links the unnamed file fd in under name. false with errno set.
bool name_unnamed_file(int fd, const std::string& name);
