/*
 * Starts a child with fork and execv and turns what comes back into a ProcessResult. The options
 * are applied between fork and exec, so they change the child alone. The parent then feeds
 * standard input, collects both outputs until they close or the time limit passes, and only after
 * that reaps the child. A child that cannot be set up or executed ends with status 127, so the
 * caller sees an exit status, not an exception. The temporary folders are made with mkdtemp and
 * deleted in the destructor.
 */
#include "subprocess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Collects both outputs until they close. Past the time limit the child is
// killed; its pipes close then, and what it wrote so far is kept.
bool drain(pid_t pid, int time_limit_ms, int out_fd, int err_fd, std::string& out, std::string& err)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the limit right when the system time is changed during a run.
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    bool killed = false;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        // -1 lets poll wait without end. That is wanted once the child is killed, when only the
        // closing of the pipes is awaited. Before that the wait is what is left: with a limit of
        // 15000 and 200 ms gone, 14800.
        int wait_ms = -1;
        if (!killed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                kill(pid, SIGKILL);
                killed = true;
            } else {
                wait_ms = static_cast<int>(left);
            }
        }
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed output has descriptor -1, which poll passes over. Any other event leads to
            // a read, a hang-up too, since the last bytes and the end of file both arrive that
            // way.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return killed;
}

// A program built for another processor, where the kernel has not been told
// to hand such programs to an emulator: the emulator named by the build runs it.
void exec_through_emulator(const std::vector<char*>& args)
{
    const char* words = std::getenv("TAVELIN_EMULATOR");
    if (words == nullptr) {
        return;
    }
    // The value is split at white space, so it can carry options: "/opt/emu -L /lib" before
    // {"prog", "x", null} runs /opt/emu -L /lib prog x. execv searches no PATH, so the first word
    // must be a path.
    std::istringstream split(words);
    std::vector<std::string> emulator{std::istream_iterator<std::string>(split), std::istream_iterator<std::string>()};
    if (emulator.empty()) {
        return;
    }
    std::vector<char*> command;
    for (auto& word : emulator) {
        command.push_back(word.data());
    }
    // The null that ends args comes along and ends the new list as well.
    command.insert(command.end(), args.begin(), args.end());
    execv(command[0], command.data());
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Closed before the fork, so that neither process holds a read end and the child's writes meet
    // a broken pipe.
    if (options.stdout_reader_gone) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must not keep the write end of its own input, or it would never see that input
        // end. Closing a -1 merely fails.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        if (options.close_stdin) {
            close(0);
        }
        if (!options.stdout_path.empty()) {
            // Without O_CREAT the file must exist already. It is opened before the change of user
            // and folder, so with the parent's rights and relative to the parent's folder.
            int out = open(options.stdout_path.c_str(), O_WRONLY);
            if (out < 0 || dup2(out, 1) < 0) {
                _exit(127);
            }
            close(out);
        }
        if (options.umask >= 0) {
            umask(static_cast<mode_t>(options.umask));
        }
        // An ignored signal stays ignored across exec, so the default is put back for the child.
        signal(SIGPIPE, SIG_DFL);
        for (const auto& [key, value] : options.env) {
            setenv(key.c_str(), value.c_str(), 1);
        }
        for (const auto& key : options.unset_env) {
            unsetenv(key.c_str());
        }
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(127);
            }
        }
        // Groups go first: after setuid the process may no longer have the right to change them.
        if (options.user_id >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.group_id)) != 0 ||
             setuid(static_cast<uid_t>(options.user_id)) != 0)) {
            _exit(127);
        }
        if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        if (errno == ENOEXEC) {
            exec_through_emulator(args);
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be written twice.
        _exit(127);
    }
    // While the parent held a write end, drain would never see the outputs close.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.stdout_reader_gone) {
        out_pipe[0] = open("/dev/null", O_RDONLY); // nothing to collect
    }
    // Small inputs only: the pipe buffer takes them whole.
    if (!options.stdin_text.empty()) {
        ssize_t ignored = write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
        (void)ignored;
    }
    close(in_pipe[1]);

    ProcessResult result;
    // Outputs are drained before waitpid: a child blocked on a full pipe would never exit to be
    // waited for.
    result.timed_out = drain(pid, options.time_limit_ms, out_pipe[0], err_pipe[0], result.out, result.err);
    // qemu-user tells of a signal that ends its program, as no real run would.
    const std::string emulator_said = "qemu: uncaught target signal";
    for (std::size_t at; (at = result.err.find(emulator_said)) != std::string::npos;) {
        std::size_t end = result.err.find('\n', at);
        result.err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the limit comes out here with signal SIGKILL and exit_status still -1.
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string())
{
}

TempDir::TempDir(const std::string& parent)
{
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    std::string pattern = parent + "/tavelin-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may take write permission away; give it back so removal works.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}
