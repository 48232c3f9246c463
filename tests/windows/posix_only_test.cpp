// The test files that are not built for Windows, each with what it drives
// that Windows has not, so that a run under Wine reports them as skipped.
#include <gtest/gtest.h>

namespace {

TEST(PosixOnly, TerminalTests)
{
    GTEST_SKIP() << "terminal_test.cpp drives the program on a pseudo-terminal (forkpty, termios, job control "
                    "signals, /proc); the Windows console is tested in Wine's console inside tmux "
                    "(windows/console_test.py)";
}

TEST(PosixOnly, OutputSafetyTests)
{
    GTEST_SKIP() << "output_safety_test.cpp runs its cases as another user, with file modes, umasks, file size "
                    "limits, FIFOs, /dev/full and signals; the Windows save is tested in windows/files_test.cpp "
                    "and by whole runs under Wine (windows/compare_with_native.py, windows/saving_test.py)";
}

TEST(PosixOnly, ModuleLocationTests)
{
    GTEST_SKIP() << "module_location_test.cpp finds the window's shared module; the Windows window is part of "
                    "the program and no module is looked for";
}

} // namespace
