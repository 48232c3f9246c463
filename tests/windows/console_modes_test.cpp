// The console half on a real console: run by windows/console_test.py inside
// Wine's console in tmux. Elsewhere (under CTest, whose output is a pipe)
// there is no console, and each test says so as a skip.
#include "platform/console.h"
#include "platform/win32/console_wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <windows.h>

namespace {

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

class WindowsConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD mode = 0;
        if (!GetConsoleMode(input(), &mode) || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
            GTEST_SKIP() << "standard input and output are not a console; windows/console_test.py runs these "
                            "in Wine's console";
        }
        GetConsoleMode(input(), &before_);
        FlushConsoleInputBuffer(input());
        start_console();
    }
    void TearDown() override
    {
        restore_console();
        FlushConsoleInputBuffer(input());
    }

    DWORD before_ = 0;
};

INPUT_RECORD key(WORD virtual_key, wchar_t character, bool down)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

TEST_F(WindowsConsole, KeysComeOneAtATimeWithoutEchoAndTheModeGoesBack)
{
    DWORD during = 0;
    ASSERT_TRUE(GetConsoleMode(input(), &during));
    EXPECT_EQ(during & ENABLE_ECHO_INPUT, 0u);
    EXPECT_EQ(during & ENABLE_LINE_INPUT, 0u);
    EXPECT_NE(during & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C must stay a signal";
    restore_console();
    DWORD after = 0;
    ASSERT_TRUE(GetConsoleMode(input(), &after));
    EXPECT_EQ(after, before_);
}

// Progress dots reach the screen as they are written, with no flush.
TEST_F(WindowsConsole, WhatIsWrittenIsOnTheScreenAtOnce)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::fflush(stdout);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    std::putchar('#');
    wchar_t shown = 0;
    DWORD got = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(output, &shown, 1, info.dwCursorPosition, &got));
    std::fflush(stdout);
    std::putchar('\n');
    EXPECT_EQ(shown, L'#');
}

// Keys typed before the wait are taken first, one press each, in the order
// typed; a modifier alone is no press.
TEST_F(WindowsConsole, KeysTypedAheadAreTakenFirstInOrder)
{
    const std::vector<INPUT_RECORD> typed = {
        key(VK_SHIFT, 0, true), key('A', L'A', true), key('A', L'A', false), key(VK_SHIFT, 0, false),
        key('B', L'b', true),   key('B', L'b', false), key('C', L'c', true),  key('C', L'c', false)};
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input(), typed.data(), static_cast<DWORD>(typed.size()), &written));
    ASSERT_EQ(written, typed.size());

    take_key(); // the A
    INPUT_RECORD next[8] = {};
    DWORD waiting = 0;
    ASSERT_TRUE(PeekConsoleInputW(input(), next, 8, &waiting));
    std::vector<wchar_t> presses;
    for (DWORD i = 0; i < waiting; ++i) {
        if (next[i].EventType == KEY_EVENT && next[i].Event.KeyEvent.bKeyDown) {
            presses.push_back(next[i].Event.KeyEvent.uChar.UnicodeChar);
        }
    }
    EXPECT_EQ(presses, (std::vector<wchar_t>{L'b', L'c'}));

    EXPECT_TRUE(take_key_if_ready()); // the b, as the wait beside the window takes it
    EXPECT_TRUE(take_key_if_ready()); // the c
    EXPECT_FALSE(take_key_if_ready());
}

} // namespace
