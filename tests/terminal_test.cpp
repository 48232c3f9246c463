// The program in a real pseudo-terminal, run by a non-interactive sh that
// records the terminal settings (stty -g) before and after it.
#include "support/paths.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class PtyRun {
public:
    PtyRun(const TempDir& dir, const std::string& program, const char* fail_column = nullptr)
        : dir_(dir)
    {
        write_file(dir.file("PIC.pcx"), read_file(EXAMPLE_PICTURE));
        // trap ':' INT keeps sh alive through Ctrl-C without making its
        // child ignore the signal; sh waits for the child before the trap runs.
        // A cross-built program starts through the emulator the build names.
        const char* script =
            "trap ':' INT; stty -g > before; $TAVELIN_EMULATOR \"$@\"; echo $? > status; stty -g > after";
        shell_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (shell_ == 0) {
            if (chdir(dir.path().c_str()) != 0) {
                _exit(127);
            }
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            if (fail_column) {
                setenv("TAVELIN_TEST_FAIL_COLUMN", fail_column, 1);
            }
            execl("/bin/sh", "sh", "-c", script, "sh", program.c_str(), "PIC", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyRun()
    {
        if (shell_ > 0 && !finished_) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        close(master_);
    }

    // Reads the terminal until `text` has appeared; false when it did not in time.
    bool read_until(const std::string& text, std::chrono::milliseconds limit = 20s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return output_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Everything the terminal shows within `quiet` from now.
    void read_for(std::chrono::milliseconds quiet)
    {
        auto deadline = std::chrono::steady_clock::now() + quiet;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return;
            }
        }
    }

    void type(const std::string& keys)
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The program itself, the one child of the shell.
    pid_t program_pid() const
    {
        DIR* proc = opendir("/proc");
        pid_t found = -1;
        while (dirent* entry = readdir(proc)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            pid_t pid = 0, parent = 0;
            std::string name;
            char state = 0;
            if (stat >> pid >> name >> state >> parent && parent == shell_) {
                found = pid;
            }
        }
        closedir(proc);
        return found;
    }

    void finish()
    {
        read_for(200ms);
        // Keep draining so the child never blocks on a full terminal.
        while (waitpid(shell_, nullptr, WNOHANG) == 0) {
            read_for(50ms);
        }
        finished_ = true;
    }

    std::string recorded(const char* name) const { return read_file(dir_.file(name)); }
    const std::string& output() const { return output_; }

private:
    bool read_some(int timeout_ms)
    {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    const TempDir& dir_;
    int master_ = -1;
    pid_t shell_ = -1;
    bool finished_ = false;
    std::string output_;
};

TEST(Terminal, KeysAreTakenWithoutEchoAndAnArrowIsOneKey)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN);
    ASSERT_TRUE(run.read_until("Welcome"));
    // Typed while the rows are computed: the first wait takes it at once.
    run.type("\x1b[A");
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    // Had the arrow counted as three keys, the second wait would not wait.
    run.read_for(400ms);
    EXPECT_EQ(run.output().find("Saving..."), std::string::npos);
    run.type("#");
    ASSERT_TRUE(run.read_until("Done."));
    run.finish();

    EXPECT_EQ(run.output().find('#'), std::string::npos) << "a key was echoed";
    EXPECT_EQ(run.output().find("[A"), std::string::npos) << "a key was echoed";
    EXPECT_EQ(run.recorded("status"), "0\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
}

TEST(Terminal, IsPutBackAfterMemoryFailure)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN_SEAMED, "17");
    ASSERT_TRUE(run.read_until("Memory Error!!!"));
    run.finish();
    EXPECT_EQ(run.recorded("status"), "10\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
}

TEST(Terminal, IsPutBackWhenTheProgramIsInterrupted)
{
    struct Case {
        int signal;
        bool from_keyboard;
        const char* status;
    };
    for (const Case& c : {Case{SIGINT, true, "130\n"}, Case{SIGTERM, false, "143\n"}, Case{SIGHUP, false, "129\n"}}) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        PtyRun run(dir, TAVELIN);
        ASSERT_TRUE(run.read_until("Hit any key to continue..."));
        if (c.from_keyboard) {
            run.type("\x03");
        } else {
            pid_t program = run.program_pid();
            ASSERT_GT(program, 0);
            kill(program, c.signal);
        }
        run.finish();
        EXPECT_EQ(run.recorded("status"), c.status);
        EXPECT_EQ(run.recorded("after"), run.recorded("before"));
        EXPECT_EQ(run.output().find("Saving..."), std::string::npos);
    }
}

} // namespace
