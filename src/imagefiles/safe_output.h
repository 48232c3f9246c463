// Saving an output file so that a failure never costs a file: the bytes go to
// a temporary file in the same folder, which replaces the file of the final
// name only once every byte is written, flushed and closed without error.
// The input picture is never replaced.
#pragma once

#include "platform/files.h"

#include <cstdio>
#include <functional>
#include <string>

// The picture this run reads. No output is saved under its name, nor over the
// same file reached by another name (a link). Empty: nothing is protected.
void set_protected_input(const std::string& name);

// Creates the temporary file, lets write_contents write to it, then puts it in
// place under name. On any failure the temporary file is removed, an existing
// file of that name is left as it was, one line on standard error tells why
// (report_problem) and the result is false. An existing file that this user
// may not write is not replaced either.
bool save_output_file(const std::string& name, const std::function<void(std::FILE*)>& write_contents);

// The temporary file's clean-up on a signal and the test seams of saving
// (remove_unfinished_output, set_unnamed_temporary_files,
// set_before_replacing_hook) come with platform/files.h.
