// Runs a program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_status = -1; // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if any
    bool timed_out = false; // killed for running past its time limit
};

struct ProcessOptions {
    std::string workdir;                                   // empty: the current one
    std::vector<std::pair<std::string, std::string>> env;  // added or replaced
    std::vector<std::string> unset_env;
    std::string stdin_text;                                // fed on a pipe, then closed
    bool close_stdin = false;                              // start with descriptor 0 closed
    int user_id = -1;                                      // >= 0: run as this user and group
    int group_id = -1;
    long file_size_limit = -1;                             // >= 0: RLIMIT_FSIZE in bytes
    int umask = -1;                                        // >= 0: the child's umask
    std::string stdout_path;                               // standard output to this file, not collected
    bool stdout_reader_gone = false;                       // standard output a pipe nobody reads
    // A run of the program is over in well under a second; one that waits for
    // a key it will never get is killed, so the test fails in seconds, not at
    // the test runner's limit.
    int time_limit_ms = 15000;
};

// On Windows (subprocess_win32.cpp) the outputs' CR LF line ends come back as
// LF, a closed descriptor 0 is a child without a standard input handle, and
// a user, a file size limit or a umask cannot be given: asking for one throws.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh empty directory under the system's temporary directory, removed
// with its contents when the object goes.
class TempDir {
public:
    TempDir();
    // The same under another folder, /dev/shm for instance.
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Standard error without the line that says the picture could not be shown,
// which every run without a display writes.
std::string without_display_notice(const std::string& err);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
