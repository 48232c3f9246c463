#include "files.h"
#include "save_steps.h"
#include "unnamed_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file while it has a name in the folder, for the signal
// handler. The string is only changed while the pointer is null.
std::string named_temp;
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

// The signals whose handler removes the temporary file. While a name is given
// to it or taken from it they wait, so the handler never sees half of it.
class TerminatingSignalsHeld {
public:
    TerminatingSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&held, sig);
        }
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~TerminatingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
    TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Only the permission bits of a regular file carry over, never setuid, setgid
// or sticky, and never those of what a symbolic link points to. Anything else
// gets what creating the file directly would have given.
mode_t mode_for(const std::string& name)
{
    struct stat existing;
    if (lstat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 0777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the unnamed file fd a temporary name in folder, for the rename that
// puts it in place.
bool link_in(int fd, const std::string& folder, int& error)
{
    const NameTry outcome = create_with_temporary_name(folder, [&](const std::string& name) {
        TerminatingSignalsHeld held;
        named_temp = name;
        if (name_unnamed_file(fd, named_temp)) {
            temp_to_remove = named_temp.c_str();
            return NameTry::made;
        }
        error = errno;
        return errno == EEXIST ? NameTry::taken : NameTry::failed;
    });
    return outcome == NameTry::made;
}

int create_named_file(const std::string& folder)
{
    int fd = -1;
    create_with_temporary_name(folder, [&](const std::string& name) {
        TerminatingSignalsHeld held;
        named_temp = name;
        fd = open(named_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temp_to_remove = named_temp.c_str();
            return NameTry::made;
        }
        return errno == EEXIST ? NameTry::taken : NameTry::failed;
    });
    return fd;
}

void remove_named_temp()
{
    TerminatingSignalsHeld held;
    if (temp_to_remove.load() != nullptr) {
        unlink(named_temp.c_str());
        temp_to_remove = nullptr;
    }
}

bool put_in_place(const std::string& name, int& error)
{
    TerminatingSignalsHeld held;
    if (std::rename(named_temp.c_str(), name.c_str()) != 0) {
        error = errno;
        return false;
    }
    temp_to_remove = nullptr;
    return true;
}

// The calls a save makes, in the order save_in_steps gives.
class PosixSave : public SaveSystem {
public:
    bool create_unnamed(const std::string& folder) override
    {
        fd_ = open_unnamed_file(folder);
        return fd_ >= 0;
    }
    bool create_named(const std::string& folder, std::string& why) override
    {
        fd_ = create_named_file(folder);
        return fd_ >= 0 || failed(errno, why);
    }
    std::FILE* open_stream(std::string& why) override
    {
        std::FILE* stream = fdopen(fd_, "wb");
        if (stream == nullptr) {
            failed(errno, why);
            ::close(fd_);
        }
        return stream;
    }
    void set_mode(const std::string& name) override { (void)fchmod(fd_, mode_for(name)); }
    bool flush_to_disk(std::FILE*, std::string& why) override { return fsync(fd_) == 0 || failed(errno, why); }
    bool give_name(std::FILE*, const std::string& folder, std::string& why) override
    {
        int error = 0;
        return link_in(fd_, folder, error) || failed(error, why);
    }
    bool close(std::FILE* stream, std::string& why) override
    {
        errno = 0;
        return std::fclose(stream) == 0 || failed(errno, why);
    }
    bool replace(const std::string& name, std::string& why) override
    {
        int error = 0;
        return put_in_place(name, error) || failed(error, why);
    }
    void remove_temporary() override { remove_named_temp(); }

private:
    static bool failed(int error, std::string& why)
    {
        why = failure_text(error);
        return false;
    }

    int fd_ = -1;
};
} // namespace

std::size_t file_name_start(const std::string& name)
{
    // "\" is an ordinary character on POSIX.
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Opens name for reading without ever blocking in the open itself (a FIFO
// with no writer would), and refuses a folder, which Linux lets us "open".
std::FILE* open_picture_file(const std::string& name, std::string& why_not)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why_not = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        why_not = std::strerror(EISDIR);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        why_not = std::strerror(errno);
        ::close(fd);
    }
    return stream;
}

// A device such as /dev/zero "seeks" anywhere and never ends.
bool stream_is_regular_file(std::FILE* stream)
{
    struct stat info {};
    return ::fstat(::fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

int write_error(int c_error)
{
    return c_error;
}

bool is_existing_file(const std::string& name)
{
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Root may write anything, so for root nothing is refused. A symbolic link
// is replaced, never written through, so what it leads to has no say.
bool existing_file_is_read_only(const std::string& name)
{
    struct stat entry;
    return lstat(name.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode) &&
           faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

void remove_unfinished_output()
{
    const char* temp = temp_to_remove.load();
    if (temp != nullptr) {
        unlink(temp);
    }
}

bool save_file_atomically(const std::string& name, const std::function<void(std::FILE*)>& write_contents,
                          SaveFailure& failure)
{
    // Past a file-size limit a write should fail and be reported, not end
    // the process with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    PosixSave system;
    return save_in_steps(system, name, write_contents, failure);
}

std::FILE* take_standard_output_for_data(std::string& why_not)
{
    if (isatty(STDOUT_FILENO)) {
        why_not = "standard output is a terminal";
        return nullptr;
    }
    const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* stream = data >= 0 ? fdopen(data, "wb") : nullptr;
    if (stream == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        why_not = std::strerror(errno);
        if (stream != nullptr) {
            std::fclose(stream);
        } else if (data >= 0) {
            close(data);
        }
        return nullptr;
    }
    return stream;
}
