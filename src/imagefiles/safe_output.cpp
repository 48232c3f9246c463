#include "safe_output.h"

#include "problems.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string protected_input;

bool would_replace_input(const std::string& name)
{
    if (protected_input.empty()) {
        return false;
    }
    if (name == protected_input) {
        return true;
    }
    struct stat input, output;
    return stat(protected_input.c_str(), &input) == 0 && stat(name.c_str(), &output) == 0 &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

// The folder part of name with its "/", or "" for the current folder.
std::string folder_of(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A replaced file keeps its permissions; a new one gets what creating it
// directly would have given.
mode_t mode_for(const std::string& name)
{
    struct stat existing;
    if (stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string not_written(int error)
{
    return std::string("not written: ") + (error != 0 ? std::strerror(error) : "write error");
}
} // namespace

void set_protected_input(const std::string& name)
{
    protected_input = name;
}

bool save_output_file(const std::string& name, const std::function<void(std::FILE*)>& write_contents)
{
    if (would_replace_input(name)) {
        report_problem(name, "not written, as it would replace the input picture");
        return false;
    }
    // Past a file-size limit a write should fail and be reported, not end
    // the process with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string temp_name = folder_of(name) + ".tavelin-XXXXXX";
    int fd = mkstemp(temp_name.data());
    if (fd < 0) {
        report_problem(name, std::string("not written, no file can be created in its folder: ") +
                                 std::strerror(errno));
        return false;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        unlink(temp_name.c_str());
        report_problem(name, not_written(error));
        return false;
    }

    errno = 0;
    write_contents(stream);
    bool failed = false;
    int error = 0;
    if (std::ferror(stream) || std::fflush(stream) != 0) {
        failed = true;
        error = errno;
    } else if (fchmod(fd, mode_for(name)) != 0 || fsync(fd) != 0) {
        // A file left at the temporary file's owner-only mode is no
        // replacement for the one asked for.
        failed = true;
        error = errno;
    }
    if (std::fclose(stream) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed && std::rename(temp_name.c_str(), name.c_str()) != 0) {
        failed = true;
        error = errno;
    }
    if (failed) {
        unlink(temp_name.c_str());
        report_problem(name, not_written(error));
        return false;
    }
    return true;
}
