// The test file that is not built for Windows, with what it drives that
// Windows has not, so that a run under Wine reports it as skipped.
#include <gtest/gtest.h>

namespace {

TEST(PosixOnly, TerminalTests)
{
    GTEST_SKIP() << "terminal_test.cpp drives the program on a pseudo-terminal (forkpty, termios, job control "
                    "signals, /proc); the Windows console is tested in Wine's console inside tmux "
                    "(windows/console_test.py)";
}

} // namespace
