// The program in a real pseudo-terminal, run by a non-interactive sh that
// records the terminal settings (stty -g) before and after it.
#ifdef _WIN32
// Windows has no pseudo-terminal; its console is driven in Wine's console
// inside tmux instead.
#include <gtest/gtest.h>

TEST(Terminal, NeedsAPseudoTerminal)
{
    GTEST_SKIP() << "these runs drive the program on a pseudo-terminal (forkpty, termios, job control signals, "
                    "/proc); the Windows console is tested in Wine's console inside tmux (windows/console_test.py)";
}
#else
#include "platform/terminal_image.h"
#include "support/paths.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a run has to reach a state it is waited for: generous, and longer
// where the machine is slow (TAVELIN_TEST_WAIT_SECONDS).
const std::chrono::milliseconds WAIT_LIMIT = [] {
    const char* seconds = std::getenv("TAVELIN_TEST_WAIT_SECONDS");
    return std::chrono::milliseconds(seconds != nullptr && std::atol(seconds) > 0 ? std::atol(seconds) * 1000 : 20000);
}();

// Stands in for an interactive shell: records the terminal's modes (stty -g)
// before and after, and runs the program as a job of its own in the
// foreground, so that Ctrl-Z stops it (a stop in an orphaned process group
// would be dropped) and Ctrl-C reaches only the program. As a shell does, it
// takes the terminal back when the job stops; SIGUSR1 is its fg and SIGUSR2
// its bg.
constexpr const char* JOB_CONTROL_SHELL = R"(
import os, signal, subprocess, sys
nohup = os.environ.pop("PTY_NOHUP", "") != ""
leftover = os.environ.pop("PTY_LEFTOVER", "") != ""
def stty(name):
    with open(name, "w") as out:
        subprocess.run(["stty", "-g"], stdout=out, stderr=subprocess.DEVNULL)
stty("before")
if nohup:  # the run outlives its terminal, and keeps its error output
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGINT):
        signal.signal(sig, signal.SIG_DFL)
    if nohup:
        os.dup2(os.open("stderr", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
    # A cross-built program starts through the emulator the build names.
    command = os.environ.get("TAVELIN_EMULATOR", "").split() + [sys.argv[1], "PIC"]
    os.execv(command[0], command)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
try:
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
except OSError:
    pass
def fg(*_):
    os.tcsetpgrp(0, pid)
    os.killpg(pid, signal.SIGCONT)
signal.signal(signal.SIGUSR1, fg)
signal.signal(signal.SIGUSR2, lambda *_: os.killpg(pid, signal.SIGCONT))
stops = 0
while True:
    status = os.waitpid(pid, os.WUNTRACED)[1]
    if not os.WIFSTOPPED(status):
        break
    os.tcsetpgrp(0, os.getpgrp())
    stops += 1
    with open("stops", "w") as out:
        out.write("%d\n" % stops)
code = os.waitstatus_to_exitcode(status)
with open("status", "w") as out:
    out.write("%d\n" % (code if code >= 0 else 128 - code))
try:
    os.tcsetpgrp(0, os.getpgrp())
except OSError:
    pass
stty("after")
if leftover:  # what it reads next, as a shell would, up to the line "typed after"
    import select
    open("listening", "w").close()
    got = b""
    while not got.endswith(b"typed after\n") and select.select([0], [], [], 20)[0]:
        chunk = os.read(0, 4096)
        if not chunk:
            break
        got += chunk
    with open("leftover", "wb") as out:
        out.write(got)
)";

struct PtyOptions {
    const char* fail_column = nullptr; // TAVELIN_TEST_FAIL_COLUMN
    const char* test_time = nullptr;   // TAVELIN_TEST_TIME
    winsize size{24, 80, 0, 0};        // rows, columns, and pixels where the terminal tells them
    bool nonblocking_input = false;    // as an earlier program may leave the terminal
    bool nohup = false;                // survives the terminal's hang-up; stderr to a file
    bool leftover = false;             // the shell then reads a line into the file "leftover"
    std::vector<std::pair<std::string, std::string>> env = {}; // set for the program
};

class PtyRun {
public:
    PtyRun(const TempDir& dir, const std::string& program, const PtyOptions& options = {})
        : dir_(dir)
    {
        write_file(dir.file("PIC.pcx"), read_file(EXAMPLE_PICTURE));
        winsize size = options.size;
        shell_ = forkpty(&master_, nullptr, nullptr, &size);
        if (shell_ == 0) {
            if (chdir(dir.path().c_str()) != 0) {
                _exit(127);
            }
            unsetenv("TMUX");
            unsetenv("STY");
            setenv("TERM", "xterm", 1);
            if (options.fail_column) {
                setenv("TAVELIN_TEST_FAIL_COLUMN", options.fail_column, 1);
            }
            if (options.test_time) {
                setenv("TAVELIN_TEST_TIME", options.test_time, 1);
            }
            if (options.nohup) {
                setenv("PTY_NOHUP", "1", 1);
            }
            if (options.leftover) {
                setenv("PTY_LEFTOVER", "1", 1);
            }
            for (const auto& [name, value] : options.env) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            if (options.nonblocking_input) {
                fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            }
            execl("/usr/bin/python3", "python3", "-c", JOB_CONTROL_SHELL, program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyRun()
    {
        if (shell_ > 0 && !finished_) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    // Reads the terminal until `text` has appeared; false when it did not in time.
    bool read_until(const std::string& text, std::chrono::milliseconds limit = WAIT_LIMIT)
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
        last_typed_ = std::chrono::steady_clock::now();
    }

    // Reads the terminal until the program waits for a key with no time
    // limit running: blocked in a read of the terminal. Where that cannot be
    // seen (a kernel that does not name its waits, or a terminal left
    // non-blocking, which the program polls), until `otherwise` has passed
    // since the last key typed. A wait that was to pass on its own by then
    // has passed.
    bool read_until_waiting_without_limit(std::chrono::milliseconds otherwise)
    {
        return settled() && wait_for([&] {
                   return reading_without_limit() || std::chrono::steady_clock::now() >= last_typed_ + otherwise;
               });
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
        if (master_ < 0) {
            waitpid(shell_, nullptr, 0);
            finished_ = true;
            return;
        }
        // Keep draining so the child never blocks on a full terminal.
        while (waitpid(shell_, nullptr, WNOHANG) == 0) {
            read_for(20ms);
        }
        finished_ = true;
        // Once every end of the terminal's other side is closed, what is
        // left in it is read and then the read fails.
        while (read_some(1000)) {
        }
    }

    std::string recorded(const char* name) const { return read_file(dir_.file(name)); }
    // How often the shell has seen the program stop.
    int stops() const { return file_exists(dir_.file("stops")) ? std::atoi(recorded("stops").c_str()) : 0; }
    const std::string& output() const { return output_; }
    int master() const { return master_; }

    // The terminal goes away, as when its window is closed.
    void hang_up()
    {
        close(master_);
        master_ = -1;
    }

    bool wait_for_file(const char* name)
    {
        for (int i = 0; i < 400 && !file_exists(dir_.file(name)); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return file_exists(dir_.file(name));
    }
    pid_t shell() const { return shell_; }

    // Waits for the program's next question to the terminal (the device
    // attributes request ends every one) and answers it, in pieces with a
    // pause between them when there are several.
    bool answer_next_question(const std::vector<std::string>& pieces,
                              std::chrono::milliseconds pause = 0ms)
    {
        std::size_t from = questions_at_;
        for (;;) {
            std::size_t at = output_.find("\x1b[c", from);
            if (at != std::string::npos) {
                questions_at_ = at + 3;
                break;
            }
            if (!read_some(20000)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                read_for(pause);
            }
            type(pieces[i]);
        }
        return true;
    }

    // The program's state in /proc (R, S, T...), or 0 when it is gone.
    char program_state() const
    {
        pid_t program = program_pid();
        std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
        pid_t pid = 0;
        std::string name;
        char state = 0;
        return program > 0 && stat >> pid >> name >> state ? state : 0;
    }

    // Reads the terminal until the state holds; false when it did not in time.
    template <typename State>
    bool wait_for(State state, std::chrono::milliseconds limit = WAIT_LIMIT)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!state()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            read_for(20ms);
        }
        return true;
    }

    // Waits until the program sleeps with nothing more to write: in a wait
    // for a key or for the rest of an answer, or stopped waiting to write to
    // a full terminal. True as well once it has ended.
    bool settled(std::chrono::milliseconds limit = WAIT_LIMIT)
    {
        std::size_t seen = output_.size();
        int quiet = 0;
        return wait_for(
            [&] {
                char state = program_state();
                bool still = state == 'S' && output_.size() == seen;
                quiet = still ? quiet + 1 : 0;
                seen = output_.size();
                return state == 0 || quiet >= 3;
            },
            limit);
    }

    // The kernel's wait in a blocking read of a terminal, as /proc names it.
    bool reading_without_limit() const
    {
        std::ifstream wchan("/proc/" + std::to_string(program_pid()) + "/wchan");
        std::string waits_in;
        return wchan >> waits_in && waits_in == "wait_woken" && program_state() == 'S';
    }

    // Waits until the program is stopped (state T) or running again.
    bool program_stopped(bool stopped)
    {
        return wait_for([&] {
            char state = program_state();
            return state != 0 && (state == 'T') == stopped;
        });
    }

    // The program, started with no terminal it could draw on fully read,
    // fills the terminal with the picture and waits to write more: sleeping,
    // with a terminal's worth of the picture unread.
    // Looks without reading, so that the terminal stays full.
    bool blocked_writing_the_picture() const
    {
        for (int i = 0; i < 2000; ++i) {
            int unread = 0;
            if (ioctl(master_, FIONREAD, &unread) == 0 && unread >= 2048 && program_state() == 'S') {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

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
    std::size_t questions_at_ = 0;
    std::chrono::steady_clock::time_point last_typed_ = std::chrono::steady_clock::now();
};

TEST(Terminal, KeysAreTakenWithoutEchoAndAnArrowIsOneKey)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN);
    ASSERT_TRUE(run.read_until("Welcome"));
    // Typed while the rows are computed: the first wait takes it at once.
    run.type("\x1b[A");
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    // Past the first wait once the line that no picture is shown is out: had
    // the arrow counted as three keys, the second wait would pass at once.
    ASSERT_TRUE(run.read_until("tavelin: the picture could not be shown"));
    ASSERT_TRUE(run.settled());
    EXPECT_EQ(run.output().find("Saving..."), std::string::npos);
    run.type("#");
    ASSERT_TRUE(run.read_until("Done."));
    run.finish();

    EXPECT_EQ(run.output().find('#'), std::string::npos) << "a key was echoed";
    EXPECT_EQ(run.output().find("[A"), std::string::npos) << "a key was echoed";
    EXPECT_EQ(run.recorded("status"), "0\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
}

// Escape twice in one write: the first press ends only where the second
// begins, and that byte, read already, is the second wait's key. With no
// questions to the terminal (TERM=dumb), the key wait itself takes it.
TEST(Terminal, TheByteThatEndsAKeyBeginsTheNextWaitsKey)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN, {.env = {{"TERM", "dumb"}}});
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    run.type("\x1b\x1b");
    ASSERT_TRUE(run.read_until("Done."));
    run.finish();
    EXPECT_EQ(run.recorded("status"), "0\n");
}

TEST(Terminal, IsPutBackAfterMemoryFailure)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN_SEAMED, {.fail_column = "17"});
    ASSERT_TRUE(run.read_until("Memory Error!!!"));
    run.finish();
    EXPECT_EQ(run.recorded("status"), "10\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
}

TEST(Terminal, IsPutBackWhenTheProgramIsInterrupted)
{
    struct Case {
        int signal;
        const char* key; // that sends it, or nullptr: sent with kill
        const char* status;
    };
    for (const Case& c : {Case{SIGINT, "\x03", "130\n"}, Case{SIGQUIT, "\x1c", "131\n"}, Case{SIGTERM, nullptr, "143\n"},
                          Case{SIGHUP, nullptr, "129\n"}}) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        PtyRun run(dir, TAVELIN);
        ASSERT_TRUE(run.read_until("Hit any key to continue..."));
        if (c.key != nullptr) {
            run.type(c.key);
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


// The text screen with everything written on the alternate screen taken out.
std::string text_screen(const std::string& output)
{
    std::string text;
    std::size_t at = 0;
    for (;;) {
        std::size_t enter = output.find("\x1b[?1049h", at);
        text += output.substr(at, enter == std::string::npos ? std::string::npos : enter - at);
        if (enter == std::string::npos) {
            return text;
        }
        std::size_t leave = output.find("\x1b[?1049l", enter);
        if (leave == std::string::npos) {
            return text;
        }
        at = leave;
    }
}

bool terminal_in_key_mode(int master)
{
    termios modes{};
    return tcgetattr(master, &modes) == 0 && (modes.c_lflag & (ICANON | ECHO)) == 0;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

constexpr const char* TEST_TIME = "1000";
// The waits for the terminal's answers, shortened for the runs that show the
// picture so that a wait past them costs little; the delays of the answers
// are set against them.
constexpr auto FIRST_ANSWER = 500ms;
constexpr auto ANSWER_PIECE = 500ms;
constexpr auto ANSWER_TOTAL = 1500ms;
const std::vector<std::pair<std::string, std::string>> SHORT_LIMITS = {
    {"TAVELIN_TEST_FIRST_ANSWER_MS", std::to_string(FIRST_ANSWER.count())},
    {"TAVELIN_TEST_ANSWER_PIECE_MS", std::to_string(ANSWER_PIECE.count())},
    {"TAVELIN_TEST_ANSWER_TOTAL_MS", std::to_string(ANSWER_TOTAL.count())}};
const std::string SIXEL_TERMINAL = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string SIXEL_START = "\x1bP9;1q";
const std::string KITTY_START = "\x1b_Ga=T,";
const std::string NO_PICTURE = "tavelin: the picture could not be shown:";
const std::string ENTER_PICTURE = "\x1b[?1049h";
const std::string LEAVE_PICTURE = "\x1b[?1049l";
const winsize ROOMY{45, 110, 660, 585};
const winsize CRAMPED{24, 80, 484, 316}; // a default xterm -ti vt340

// Ctrl-Z and fg as a shell does it: the stop goes to the foreground group,
// the shell takes the terminal back, and fg gives it to the job again and
// continues it. Through bg first, the job goes on in the background, where
// it must not take the terminal (that would stop it again) but does draw.
void stop_and_continue(PtyRun& run, bool picture_shown, bool through_bg = false)
{
    std::size_t before = run.output().size();
    const int stops_before = run.stops();
    run.type("\x1a");
    ASSERT_TRUE(run.program_stopped(true)) << "Ctrl-Z did not stop the program";
    // The shell has taken the terminal back before it is told fg or bg, as
    // a person's next command comes after the shell's prompt.
    ASSERT_TRUE(run.wait_for([&] { return run.stops() > stops_before; })) << "the shell did not see the job stop";
    EXPECT_TRUE(run.wait_for([&] { return !terminal_in_key_mode(run.master()); }))
        << "the shell got the terminal without echo";
    if (picture_shown) {
        EXPECT_TRUE(run.wait_for([&] { return run.output().find(LEAVE_PICTURE, before) != std::string::npos; }))
            << "the picture kept the screen";
    }
    if (through_bg) {
        std::size_t pictures = count_of(run.output(), SIXEL_START);
        int stops = run.stops();
        kill(run.shell(), SIGUSR2);
        ASSERT_TRUE(run.wait_for([&] { return count_of(run.output(), SIXEL_START) > pictures || run.stops() > stops; }))
            << "neither drawn again nor stopped";
        ASSERT_GT(count_of(run.output(), SIXEL_START), pictures) << "continued in the background, it stopped itself";
        EXPECT_NE(run.program_state(), 'T');
        EXPECT_FALSE(terminal_in_key_mode(run.master())) << "key mode taken from the shell in the background";
    }
    std::size_t pictures = count_of(run.output(), SIXEL_START);
    kill(run.shell(), SIGUSR1);
    ASSERT_TRUE(run.program_stopped(false));
    if (picture_shown) {
        EXPECT_TRUE(run.wait_for([&] { return count_of(run.output(), SIXEL_START) > pictures; }))
            << "the picture was not drawn again";
    }
    EXPECT_TRUE(run.wait_for([&] { return terminal_in_key_mode(run.master()); }))
        << "fg did not bring key mode back";
}

// String terminators (ESC backslash) that end no string: kitty logs each.
std::size_t stray_string_ends(const std::string& output)
{
    std::size_t stray = 0;
    bool open = false;
    for (std::size_t at = 0; at + 1 < output.size(); ++at) {
        if (output[at] != '\x1b') {
            continue;
        }
        char next = output[at + 1];
        if (next == 'P' || next == '_' || next == ']') {
            open = true;
        } else if (next == '\\') {
            stray += open ? 0 : 1;
            open = false;
        }
    }
    return stray;
}

// The files of a run with no terminal at all, at the same clock.
void make_clean_run(const TempDir& clean_dir)
{
    write_file(clean_dir.file("PIC.pcx"), read_file(EXAMPLE_PICTURE));
    ProcessOptions clean_options;
    clean_options.workdir = clean_dir.path();
    clean_options.env = {{"TAVELIN_TEST_TIME", TEST_TIME}};
    ASSERT_EQ(run_process({TAVELIN_SEAMED, "PIC"}, clean_options).exit_status, 0);
}

TEST(TerminalRun, EveryWayOfViewingSavesTheSameFilesAndGivesTheTerminalBack)
{
    TempDir clean_dir;
    make_clean_run(clean_dir);

    enum class Stop { never, at_the_prompt, while_shown, bg_while_shown, hang_up_at_the_prompt };
    struct Case {
        const char* name;
        winsize size;
        std::vector<std::string> answer; // pieces of the terminal's answer
        std::chrono::milliseconds pause;  // between the pieces
        bool nonblocking_input;
        Stop stop;
        bool picture;       // drawn in the terminal in the end
        bool too_small;     // cropped first, whole after the window grows
        const char* stderr_text; // the line's ending when the picture is not shown
        std::vector<std::pair<std::string, std::string>> env = {};
        bool stays_small = false; // the window does not grow: the crop is told of after
    };
    const std::vector<std::pair<std::string, std::string>> gnu_screen = {{"STY", "4242.pts-3.host"},
                                                                          {"TERM", "screen"}};
    const Case cases[] = {
        {"Ctrl-Z and fg while the picture is shown", ROOMY, {SIXEL_TERMINAL}, 0ms, false, Stop::while_shown, true,
         false, nullptr},
        {"Ctrl-Z and fg at the first key", ROOMY, {"\x1b[?62;1c"}, 0ms, false, Stop::at_the_prompt, false, false,
         "this terminal cannot draw pixels"},
        {"answer split well within the limit for a piece", ROOMY, {"\x1b[?63;1;2;", "4;6c"}, ANSWER_PIECE / 5, false,
         Stop::never, true, false, nullptr},
        {"answer cut short", ROOMY, {"\x1b[?63;1;2;4"}, 0ms, false, Stop::never, false, false,
         "this terminal cannot draw pixels"},
        {"text area too small, then enlarged", CRAMPED, {SIXEL_TERMINAL}, 0ms, false, Stop::never, true, true,
         nullptr},
        {"text area size only from the terminal", {24, 80, 0, 0}, {"\x1b[4;316;484t", SIXEL_TERMINAL}, 0ms, false,
         Stop::never, true, true, nullptr},
        {"a kitty terminal", ROOMY, {"\x1b_Gi=1852;OK\x1b\\", "\x1b[?62;c"}, 0ms, false, Stop::never, true, false,
         nullptr},
        {"standard input left non-blocking", ROOMY, {"\x1b[?62c"}, 0ms, true, Stop::never, false, false,
         "this terminal cannot draw pixels"},
        // No size from the kernel, not even in cells: the text area's size
        // in pixels comes from the terminal, and the picture goes at the top
        // left, as its cells are not known.
        {"no size from the kernel at all", {0, 0, 0, 0}, {"\x1b[4;600;800t" + SIXEL_TERMINAL}, 0ms, false,
         Stop::never, true, false, nullptr},
        {"the size answer split within the limit for a piece", {24, 80, 0, 0}, {"\x1b[4;600;8", "00t" + SIXEL_TERMINAL},
         ANSWER_PIECE * 3 / 10, false, Stop::never, true, false, nullptr},
        {"the whole answer late within the first limit", {24, 80, 0, 0}, {"", "\x1b[4;600;800t" + SIXEL_TERMINAL},
         FIRST_ANSWER / 5, false, Stop::never, true, false, nullptr},
        // Its beginning comes a fifth past the first limit, its end well
        // within the limit for a piece: it is still no key.
        {"the answer too late for the picture, and split", {24, 80, 0, 0},
         {"", "", "\x1b[4;600;8", "00t" + SIXEL_TERMINAL}, FIRST_ANSWER * 3 / 5, false, Stop::never, false, false,
         "this terminal cannot draw pixels"},
        // Sixel data leaves the cursor on the line below the picture, so the
        // last line is kept free: 480 pixels and a line of 16.
        {"a text area of exactly 640 x 480 pixels and a line", {31, 80, 640, 496}, {SIXEL_TERMINAL}, 0ms, false,
         Stop::never, true, false, nullptr},
        {"Ctrl-Z, bg and fg while the picture is shown", ROOMY, {SIXEL_TERMINAL}, 0ms, false, Stop::bg_while_shown,
         true, false, nullptr},
        {"a hang-up at the prompt under nohup", ROOMY, {SIXEL_TERMINAL}, 0ms, false, Stop::hang_up_at_the_prompt,
         true, false, nullptr},
        {"inside GNU screen: nothing asked", ROOMY, {}, 0ms, false, Stop::never, false, false,
         "this terminal cannot draw pixels (tmux and screen pass none through)", gnu_screen},
        {"TERM=dumb: nothing asked", ROOMY, {}, 0ms, false, Stop::never, false, false,
         "this terminal cannot draw pixels", {{"TERM", "dumb"}}},
        {"text area too small throughout", CRAMPED, {SIXEL_TERMINAL}, 0ms, false, Stop::never, false, true, nullptr,
         {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto env = SHORT_LIMITS;
        env.insert(env.end(), c.env.begin(), c.env.end());
        PtyRun run(dir, TAVELIN_SEAMED,
                   {.test_time = TEST_TIME,
                    .size = c.size,
                    .nonblocking_input = c.nonblocking_input,
                    .nohup = c.stop == Stop::hang_up_at_the_prompt,
                    .env = env});
        ASSERT_TRUE(run.read_until("Hit any key to continue..."));
        if (c.stop == Stop::hang_up_at_the_prompt) {
            // As a shell passes its own hang-up on to its jobs: one started
            // under nohup keeps ignoring it.
            ASSERT_EQ(kill(run.program_pid(), SIGHUP), 0);
        }
        // Nothing typed yet: neither wait may pass on its own.
        ASSERT_TRUE(run.read_until_waiting_without_limit(ANSWER_PIECE * 3 / 2));
        ASSERT_EQ(run.output().find("\x1b[c"), std::string::npos) << "the first wait did not wait";
        if (c.stop == Stop::at_the_prompt) {
            stop_and_continue(run, false);
        }
        run.type(" ");
        if (c.answer.empty()) {
            ASSERT_TRUE(run.read_until(NO_PICTURE));
            EXPECT_EQ(run.output().find("\x1b_G"), std::string::npos) << "a kitty query sent";
            EXPECT_EQ(run.output().find("\x1b[c"), std::string::npos) << "a question sent";
            EXPECT_EQ(run.output().find("\x1b[14t"), std::string::npos) << "a question sent";
        } else {
            ASSERT_TRUE(run.answer_next_question(c.answer, c.pause));
        }
        if (c.too_small) {
            // Both rows' text areas are 484 pixels wide and 316 high, 24
            // lines: the picture is cropped to all but the last line, from
            // the top-left cell.
            ASSERT_TRUE(run.read_until("\x1b[1;1H" + SIXEL_START + "\"1;1;484;303#"));
            ASSERT_TRUE(run.settled());
        }
        if (c.too_small && !c.stays_small) {
            winsize larger = c.size.ws_xpixel ? ROOMY : winsize{45, 110, 0, 0};
            ASSERT_EQ(ioctl(run.master(), TIOCSWINSZ, &larger), 0); // SIGWINCH to the program
            if (larger.ws_xpixel == 0) {
                ASSERT_TRUE(run.answer_next_question({"\x1b[4;585;660t", SIXEL_TERMINAL}));
            }
        }
        bool kitty = !c.answer.empty() && c.answer.front().rfind("\x1b_G", 0) == 0;
        if (c.picture) {
            // Whole, in the middle of the text area where it has room.
            ASSERT_TRUE(run.read_until(kitty ? KITTY_START : SIXEL_START + "\"1;1;640;480#")) << "no picture";
            ASSERT_TRUE(run.read_until(kitty ? "m=0;" : "\x1b\\"));
        }
        if (c.stop == Stop::while_shown || c.stop == Stop::bg_while_shown) {
            stop_and_continue(run, true, c.stop == Stop::bg_while_shown);
        }
        // Past any wait for the rest of an answer, by half a limit.
        ASSERT_TRUE(run.read_until_waiting_without_limit(ANSWER_PIECE * 3 / 2));
        EXPECT_EQ(run.output().find("Saving..."), std::string::npos) << "the second wait did not wait";
        run.type("\r");
        ASSERT_TRUE(run.read_until("Done."));
        run.finish();

        EXPECT_EQ(run.recorded("status"), "0\n");
        EXPECT_EQ(run.recorded("after"), run.recorded("before"));
        EXPECT_EQ(read_file(dir.file("PIC.srd")), read_file(clean_dir.file("PIC.srd")));
        EXPECT_EQ(read_file(dir.file("PIC.pc$")), read_file(clean_dir.file("PIC.pc$")));
        const std::string& out = run.output();
        EXPECT_EQ(stray_string_ends(out), 0u) << "a string terminator that ends no string";
        if (kitty) {
            // The picture, 1.2 MB, is deleted from the terminal's memory
            // before the normal screen comes back.
            std::size_t last_band = out.rfind("m=0;");
            std::size_t deleted = out.find(kitty_delete(KITTY_PICTURE_ID), last_band);
            EXPECT_NE(deleted, std::string::npos) << "the kitty picture was left in the terminal";
            EXPECT_LT(deleted, out.find(LEAVE_PICTURE, last_band));
        }
        std::string text = text_screen(run.output());
        EXPECT_EQ(text.find("\x1b[2J"), std::string::npos) << "the text screen was cleared";
        EXPECT_EQ(text.find(SIXEL_START), std::string::npos);
        EXPECT_EQ(text.find(KITTY_START), std::string::npos);
        std::size_t line = text.find(NO_PICTURE);
        const std::size_t cropped = text.find("tavelin: the picture needs a display of at least 640 x 480 pixels; ");
        EXPECT_EQ(cropped != std::string::npos, c.stays_small) << "the crop told of, only when it was the last view";
        if (c.stays_small && cropped != std::string::npos) {
            EXPECT_EQ(text.substr(cropped, text.find('\n', cropped) - cropped),
                      "tavelin: the picture needs a display of at least 640 x 480 pixels; this one is 484 x 303, so "
                      "the picture's edges are not shown\r");
        }
        if (c.stderr_text) {
            ASSERT_NE(line, std::string::npos);
            EXPECT_EQ(text.substr(line, text.find('\n', line) - line).find(c.stderr_text) != std::string::npos, true)
                << text.substr(line, text.find('\n', line) - line);
        } else {
            EXPECT_EQ(line, std::string::npos);
            EXPECT_NE(run.output().find(LEAVE_PICTURE), std::string::npos);
        }
    }
}

// Answers that came after the program ended would reach the shell as typed
// text: the run reads and drops them, however it ends, up to the device
// attributes answer and not a byte further, and no longer than an answer may
// take. What the user types after them, or after the run, reaches the shell.
TEST(TerminalRun, LateAnswersNeverReachTheShell)
{
    const std::string answers = "\x1b_Gi=1852;ENOTSUPPORTED:\x1b\\" "\x1b[4;600;800t\x1b[?62;22c";
    struct Case {
        const char* name;
        std::string in_time;   // typed as soon as the questions are out
        std::string key;       // then; "\r" once the run has said that no picture is shown
        const char* before_late; // what the terminal shows before the late answers come
        std::string late;      // then, in one write
        const char* after_end; // typed once the run has ended
        const char* status;
        const char* answer_total = "1500"; // ms; 300, as long as the first answer's wait: over once no picture is shown
    };
    const Case cases[] = {
        {"Ctrl-C while the terminal is asked", "", "\x03", nullptr, answers + "typed ", "after\n", "130\n"},
        {"the second key before answers too late for the picture", "", "\r", "Done.", answers + "typed ", "after\n",
         "0\n"},
        {"no answer ever: the run still ends", "", "\r", "Done.", "", "typed after\n", "0\n"},
        {"no answer ever, and the run ends past the limit", "", "\r", "Done.", "", "typed after\n", "0\n", "300"},
        {"answers in time: what is typed ahead is left alone", "\x1b[?62;22c", "\r" "typed ", nullptr, "", "after\n",
         "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyRun run(dir, TAVELIN_SEAMED,
                   {.size = ROOMY,
                    .leftover = true,
                    .env = {{"TAVELIN_TEST_FIRST_ANSWER_MS", "300"}, {"TAVELIN_TEST_ANSWER_TOTAL_MS", c.answer_total}}});
        ASSERT_TRUE(run.read_until("Hit any key to continue..."));
        run.type(" ");
        ASSERT_TRUE(run.answer_next_question({c.in_time}));
        if (c.key[0] == '\r') {
            ASSERT_TRUE(run.read_until(NO_PICTURE));
        }
        run.type(c.key);
        if (c.before_late != nullptr) {
            ASSERT_TRUE(run.read_until(c.before_late));
        }
        run.type(c.late);
        ASSERT_TRUE(run.wait_for([&] { return file_exists(dir.file("listening")); }));
        run.type(c.after_end);
        run.finish();
        EXPECT_EQ(run.recorded("status"), c.status);
        EXPECT_EQ(run.recorded("after"), run.recorded("before"));
        EXPECT_EQ(run.recorded("leftover"), "typed after\n");
    }
}

// A signal that ends the program in the middle of a picture: the terminal
// must get the string terminator, or it stays inside the picture's data.
TEST(TerminalRun, ASignalInTheMiddleOfThePictureEndsItsString)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN_SEAMED, {.test_time = TEST_TIME, .size = ROOMY});
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    run.type(" ");
    ASSERT_TRUE(run.answer_next_question({SIXEL_TERMINAL}));
    // Not reading the terminal: the picture fills it and the program blocks
    // in the middle of writing.
    ASSERT_TRUE(run.blocked_writing_the_picture());
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    kill(program, SIGTERM);
    run.finish();
    EXPECT_EQ(run.recorded("status"), "143\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
    const std::string& out = run.output();
    std::size_t start = out.find(SIXEL_START);
    ASSERT_NE(start, std::string::npos);
    std::size_t end = out.find("\x1b\\", start);
    std::size_t leave = out.find(LEAVE_PICTURE, start);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(count_of(out.substr(start, end - start), "-"), 79u) << "the whole picture was out before the signal";
    EXPECT_LT(end, leave) << "no string terminator before leaving the picture";
}
// A terminal that an earlier program left non-blocking answers a write with
// EAGAIN while it is full: that is a wait, not a failure, and the picture
// goes out whole once the terminal reads on.
TEST(TerminalRun, ANonBlockingTerminalSlowToReadGetsThePictureWhole)
{
    TempDir dir;
    PtyRun run(dir, TAVELIN_SEAMED, {.test_time = TEST_TIME, .size = ROOMY, .nonblocking_input = true});
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    run.type(" ");
    ASSERT_TRUE(run.answer_next_question({SIXEL_TERMINAL}));
    ASSERT_TRUE(run.blocked_writing_the_picture());
    ASSERT_TRUE(run.read_until(SIXEL_START));
    const std::size_t start = run.output().find(SIXEL_START);
    ASSERT_TRUE(run.wait_for([&] { return run.output().find("\x1b\\", start) != std::string::npos; }));
    const std::string& out = run.output();
    EXPECT_EQ(count_of(out.substr(start, out.find("\x1b\\", start) - start), "-"), 79u) << "not the whole picture";
    EXPECT_EQ(out.find("stopped being shown"), std::string::npos);
    run.type("\r");
    ASSERT_TRUE(run.read_until("Done."));
    run.finish();
    EXPECT_EQ(run.recorded("status"), "0\n");
    EXPECT_EQ(run.recorded("after"), run.recorded("before"));
}

// The terminal fails in the middle of the picture (here it hangs up, under
// nohup): the picture is given up with one line, and the run goes on to
// save the same files as ever. The rest of the transcript is lost with the
// terminal, which the end of the run reports with status 1.
TEST(TerminalRun, ATerminalThatFailsWhileDrawingCostsOnlyThePicture)
{
    TempDir clean_dir;
    make_clean_run(clean_dir);
    TempDir dir;
    PtyRun run(dir, TAVELIN_SEAMED, {.test_time = TEST_TIME, .size = ROOMY, .nohup = true});
    ASSERT_TRUE(run.read_until("Hit any key to continue..."));
    run.type(" ");
    ASSERT_TRUE(run.answer_next_question({SIXEL_TERMINAL}));
    ASSERT_TRUE(run.blocked_writing_the_picture());
    run.hang_up();
    ASSERT_TRUE(run.wait_for_file("status"));
    run.finish();
    EXPECT_EQ(run.recorded("status"), "1\n");
    EXPECT_EQ(read_file(dir.file("PIC.srd")), read_file(clean_dir.file("PIC.srd")));
    EXPECT_EQ(read_file(dir.file("PIC.pc$")), read_file(clean_dir.file("PIC.pc$")));
    std::string err = run.recorded("stderr");
    EXPECT_EQ(err.rfind("tavelin: the picture stopped being shown: writing to the terminal failed", 0), 0u) << err;
    EXPECT_NE(err.find("\ntavelin: standard output: not all of it was written"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

} // namespace
#endif
