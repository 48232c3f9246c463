// Asking a terminal whether it draws pixels, against a fake terminal on a
// pseudo-terminal: its answers must decide the protocol, never count as keys,
// and keys typed around them must all still be taken.
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/terminal_graphics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the real asking code in a child process on a pseudo-terminal while the parent plays the
// terminal. For each row of the table talk_to forks, watches the child's output for the queries
// and writes back the row's keys and answers. The child then counts the keys left to take and
// sends a report such as "kitty 6" through a pipe, apart from the screen output. The test compares
// the report, the order of the queries and the screen switching with the row.
struct FakeTerminal {
    const char* name;
    std::string typed_ahead;  // arrives with the queries
    std::string answer;       // sent once the device attributes request is in
    bool answer_in_pieces;    // answer split in two, a pause between
    std::string late;         // sent well after the program stopped waiting
    const char* expected_protocol;
    // Presses, not bytes: x, the arrow, a lone Escape, é, z and ESC O P make 6 keys out of 11
    // bytes.
    int expected_keys;
};

const char* protocol_name(TerminalPixels protocol)
{
    switch (protocol) {
    case TerminalPixels::sixel:
        return "sixel";
    case TerminalPixels::kitty:
        return "kitty";
    default:
        return "none";
    }
}

// The program's side, in the child on the pseudo-terminal: ask, then count
// the keys that are there to be taken, and report on the pipe.
[[noreturn]] void run_asking_side(int report_fd)
{
    start_console();
    bool opened = open_terminal_graphics();
    std::string report = opened ? protocol_name(terminal_graphics_protocol()) : "none";
    // Closing comes before the count, which therefore also shows that keys typed while asking
    // survive it.
    close_terminal_graphics();
    int keys = 0;
    while (input_ready_within(300)) {
        take_one_key();
        ++keys;
    }
    report += " " + std::to_string(keys);
    ssize_t ignored = write(report_fd, report.data(), report.size());
    (void)ignored;
    restore_console();
    // _exit skips the exit handlers and stdio buffers that the fork copied from the test process,
    // which would otherwise run or be flushed twice.
    _exit(0);
}

struct Outcome {
    std::string report;
    std::string screen; // all the program wrote to the terminal
    bool queries_in_order = false;
};

Outcome talk_to(const FakeTerminal& terminal)
{
    int report_pipe[2];
    if (pipe(report_pipe) != 0) {
        return {};
    }
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(report_pipe[0]);
        run_asking_side(report_pipe[1]);
    }
    // With the parent's write end closed, the read after the loop meets end of file instead of
    // blocking if the child died without reporting.
    close(report_pipe[1]);
    Outcome outcome;
    bool typed = false, answered = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0 && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the program never finished";
            kill(pid, SIGKILL);
            break;
        }
        // A hang-up goes on to the read as well, whose failure ends the loop once the child has
        // closed its side.
        if ((fd.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break; // the child is gone
        }
        outcome.screen.append(buffer, static_cast<std::size_t>(got));
        // Searches all output so far, since a query may arrive split over two reads. This stands
        // before the answer block so that the typed keys precede the answer even when both queries
        // come in one read.
        if (!typed && outcome.screen.find("\x1b_G") != std::string::npos) {
            typed = true;
            ssize_t ignored = write(master, terminal.typed_ahead.data(), terminal.typed_ahead.size());
            (void)ignored;
        }
        std::size_t request = outcome.screen.find("\x1b[c");
        if (!answered && request != std::string::npos) {
            answered = true;
            // A missing kitty query gives npos, which is not below request, so it counts as out of
            // order.
            outcome.queries_in_order = outcome.screen.find("\x1b_G") < request;
            // The one answer sent in pieces has 22 bytes and is cut after 11, between the O and
            // the K of the kitty reply.
            std::size_t half = terminal.answer_in_pieces ? terminal.answer.size() / 2 : terminal.answer.size();
            ssize_t ignored = write(master, terminal.answer.data(), half);
            if (half < terminal.answer.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ignored = write(master, terminal.answer.data() + half, terminal.answer.size() - half);
            }
            if (!terminal.late.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ignored = write(master, terminal.late.data(), terminal.late.size());
            }
            (void)ignored;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    char buffer[64];
    ssize_t got = read(report_pipe[0], buffer, sizeof buffer);
    if (got > 0) {
        outcome.report.assign(buffer, static_cast<std::size_t>(got));
    }
    close(report_pipe[0]);
    return outcome;
}

} // namespace

TEST(TerminalQuery, AnswersChooseTheProtocolAndNeverCountAsKeys)
{
    const std::string kitty_ok = "\x1b_Gi=1852;OK\x1b\\";
    const std::string kitty_refused = "\x1b_Gi=1852;ENOTSUPPORTED:no such format\x1b\\";
    const std::string up_arrow = "\x1b[A";
    // A 4 standing alone in the attributes list means sixel, even beside a kitty OK; the 4s inside
    // 14, 44 or 64 do not count.
    const FakeTerminal terminals[] = {
        {"VT340 xterm", "a", "\x1b[?63;1;2;4;6;9;15;16;22;28c", false, "", "sixel", 1},
        {"VT220 without sixel", "ab", "\x1b[?62;1;6;9;15;22c", false, "", "none", 2},
        {"14 and 44 are not 4", "", "\x1b[?64;14;44c", false, "", "none", 0},
        {"kitty only", "", kitty_ok + "\x1b[?62;c", false, "", "kitty", 0},
        {"both: sixel preferred", "x", kitty_ok + "\x1b[?62;4;22c", false, "", "sixel", 1},
        {"kitty query refused", "", kitty_refused + "\x1b[?62;1c", false, "", "none", 0},
        {"keys around and between the answers", "x" + up_arrow + "\x1b",
         kitty_ok + "\xc3\xa9" + "\x1b[?62;c" + "z\x1bOP", false, "", "kitty", 6},
        {"answers arrive in pieces", "q", kitty_ok + "\x1b[?65;1c", true, "", "kitty", 1},
        {"no answer at all", "k" + up_arrow, "", false, "", "none", 2},
        // Too late to count, but still no key: only the k is.
        {"answers after the timeout", "a", "", false, kitty_ok + "\x1b[?62;4c" + "k", "none", 2},
    };
    for (const FakeTerminal& terminal : terminals) {
        SCOPED_TRACE(terminal.name);
        Outcome outcome = talk_to(terminal);
        EXPECT_EQ(outcome.report, std::string(terminal.expected_protocol) + " " +
                                      std::to_string(terminal.expected_keys));
        EXPECT_TRUE(outcome.queries_in_order) << "the kitty query must come before the device attributes request";
        bool shown = std::string(terminal.expected_protocol) != "none";
        std::size_t enter = outcome.screen.find("\x1b[?1049h\x1b[?25l");
        // Where a protocol is expected, the alternate screen must be entered and later left with
        // the cursor shown again; for "none" neither sequence may appear at all.
        std::size_t leave = outcome.screen.find("\x1b[?1049l\x1b[?25h");
        EXPECT_EQ(enter != std::string::npos, shown);
        EXPECT_EQ(leave != std::string::npos && leave > enter, shown);
    }
}
