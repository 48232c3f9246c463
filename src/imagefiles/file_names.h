// The rules that form a run's file names from the first argument. They live
// with the writers, which form the output names, and the driver uses them too.
#pragma once

#include <string>

// Appends ".pcx" unless the name already holds that sequence anywhere
// (case-sensitive).
std::string& add_pcx_extension(std::string& name);

// Writes ".srd" over the first "." of the file-name part (after the last
// folder separator, see file_name_start)
// and the three characters after it, lengthening the name where fewer than
// three follow. A file-name part without "." gets ".srd" appended.
std::string& make_srd_name(std::string& name);

// The input name with its last character replaced by "$"; a name ending in
// a folder separator gets "$" appended, so the file stays inside that folder.
void make_mono_pcx_name(const std::string& input_name, std::string& mono_pcx_name);
