// Files and names as the system has them: where a folder part ends, opening
// the picture, telling two names of one file apart from two files, and
// saving a file so that a failure never costs the file it would replace.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Where the file-name part of name begins: just past the last character that
// ends a folder part ("/" on POSIX; "\", "/" and a drive's ":" on Windows),
// or 0 when there is none.
std::size_t file_name_start(const std::string& name);

// Opens a picture for reading, untranslated, without ever blocking in the
// open itself, and refuses a folder. nullptr with why_not on failure.
std::FILE* open_picture_file(const std::string& name, std::string& why_not);

// Only a regular file has an end that a trailer can be found at.
bool stream_is_regular_file(std::FILE* stream);

// The cause of a write to a stream that has failed just now, given the errno
// the C library set: the same, but where that library has no word of its own
// for the cause. On Windows a pipe whose reader is gone comes back as EINVAL,
// and is EPIPE here, as on other systems.
int write_error(int c_error);

// True when name leads to an existing file that is not a folder.
bool is_existing_file(const std::string& name);

// True when the program's manual page is installed beside it
// (<folder>/../share/man/man1), as it is by an installation or a package:
// the user then has "man tavelin" rather than the README.
bool manual_page_installed();

// True when both names exist and lead to the same file.
bool same_file(const std::string& a, const std::string& b);

// True when name exists and opening it for writing would be refused to this
// user.
bool existing_file_is_read_only(const std::string& name);

struct SaveFailure {
    // true: no temporary file could be made in the folder part of the name.
    bool no_temporary_file = false;
    std::string reason;
};

// Writes the file through write_contents into a temporary file in the same
// folder, and puts it in place under name only once every byte is written,
// flushed to the disk and closed without error. On failure the temporary
// file is removed, a file of that name is left as it was, and failure says
// why. write_contents may be called twice (save_steps.h): it must write the
// same bytes each time.
bool save_file_atomically(const std::string& name, const std::function<void(std::FILE*)>& write_contents,
                          SaveFailure& failure);

// Removes the temporary file of a save in progress where it has a name in the
// folder. Only async-signal-safe calls: this is for the handler of a signal
// that ends the program.
void remove_unfinished_output();

// For tests. false: every temporary file gets a name from the start, as on a
// file system that has no unnamed files.
void set_unnamed_temporary_files(bool allowed);

// For tests: called when the temporary file is complete and named, right
// before it replaces the output.
void set_before_replacing_hook(void (*hook)());

// For a run whose data goes to standard output: returns a binary stream on
// standard output as it was, and points standard output itself at standard
// error, so that everything else the program writes there goes to standard
// error. nullptr with why_not when standard output is a terminal (the data
// would only garble it) or cannot be taken.
std::FILE* take_standard_output_for_data(std::string& why_not);
