// The console half of the platform layer on Windows: keys through the
// console input API when standard input is a console, one byte a key when it
// is a pipe, a file or NUL.
#include "console.h"

#include "console_wait.h"
#include "modifier_keys.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include <windows.h>

namespace {
HANDLE input = INVALID_HANDLE_VALUE;
bool input_is_console = false;
DWORD saved_mode = 0;
volatile LONG mode_changed = 0;
SignalCleanup signal_cleanup = nullptr;

// The reader thread for input that is not a console.
HANDLE byte_wanted = nullptr;
HANDLE byte_ready = nullptr;
std::atomic<bool> input_ended{false};
std::atomic<bool> byte_asked{false}; // a byte is asked for and not yet read

DWORD WINAPI read_bytes(void*)
{
    for (;;) {
        WaitForSingleObject(byte_wanted, INFINITE);
        unsigned char byte = 0;
        DWORD got = 0;
        if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0) {
            input_ended = true;
            SetEvent(byte_ready);
            return 0;
        }
        byte_asked = false;
        SetEvent(byte_ready);
    }
}

void start_byte_reader()
{
    if (byte_ready != nullptr) {
        return;
    }
    byte_wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    byte_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, read_bytes, nullptr, 0, nullptr);
    if (thread == nullptr) {
        input_ended = true;
        SetEvent(byte_ready);
        return;
    }
    CloseHandle(thread);
}

// True for a console: _isatty is true for NUL as well, GetConsoleMode is not.
bool is_console(HANDLE handle, DWORD* mode)
{
    DWORD ignored = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           GetConsoleMode(handle, mode != nullptr ? mode : &ignored) != 0;
}

// Ctrl-C, Ctrl-Break and closing the console end the run as they would have:
// the console mode goes back first, and an unfinished file goes.
BOOL WINAPI on_console_event(DWORD)
{
    if (signal_cleanup != nullptr) {
        signal_cleanup();
    }
    restore_console();
    // The status Windows gives a program that Ctrl-C ended; Wine's own
    // ending would report 0, a clean run.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// One press from the console's input queue, typed-ahead presses first. An
// arrow or function key is one event, as is a character.
void take_key_from_console()
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) {
            return; // the console has gone: nothing left to wait for
        }
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            counts_as_key(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
}

// Started by a double click, the program is the only process on a console
// that Windows closes as soon as it ends: whatever it said would be gone
// before it could be read. It then asks for a key first, on the console
// itself, after everything else. In a console that was already there, no
// line is added.
bool alone_on_a_console()
{
    DWORD processes[2] = {};
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// The program's own file name, "tavelin.exe" unless it was renamed.
std::wstring program_file_name()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"tavelin.exe";
    }
    const std::wstring whole(path, length);
    return whole.substr(whole.find_last_of(L"\\/") + 1);
}

void ask_for_a_key_before_closing()
{
    std::fflush(stdout);
    std::fflush(stderr);
    HANDLE keys = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(keys, &mode)) {
        return;
    }
    HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // A double click names no picture, and the help screen alone does not
    // say how to give one from Explorer.
    if (__argc <= 1) {
        const std::wstring program = program_file_name();
        const std::wstring what_to_do =
            L"To convert a picture, drop it on " + program + L", or run " + program + L" from a Command Prompt.\r\n";
        WriteConsoleW(screen, what_to_do.c_str(), static_cast<DWORD>(what_to_do.size()), &written, nullptr);
    }
    const wchar_t line[] = L"Press any key to close this window.";
    WriteConsoleW(screen, line, static_cast<DWORD>(std::size(line) - 1), &written, nullptr);
    SetConsoleMode(keys, (mode | ENABLE_PROCESSED_INPUT) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    // Only keys pressed from now on: what was typed before belonged to the run.
    FlushConsoleInputBuffer(keys);
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(keys, &record, 1, &got) ||
            (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
             counts_as_key(record.Event.KeyEvent.wVirtualKeyCode))) {
            break;
        }
    }
    SetConsoleMode(keys, mode);
}

// Registered before main runs, so that it comes after every other exit
// handler, the help screen's runs included.
const bool key_asked_before_closing = alone_on_a_console() && std::atexit(ask_for_a_key_before_closing) == 0;
} // namespace

void start_console()
{
    // Progress dots must appear one by one on a console; a redirected
    // transcript is written in large blocks. Standard output stays in text
    // mode: lines end in CR LF, as a DOS or Windows program writes them.
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE), nullptr)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);

    input = GetStdHandle(STD_INPUT_HANDLE);
    input_is_console = is_console(input, &saved_mode);
    if (input_is_console) {
        // Ctrl-C stays a signal; keys come one at a time, without echo.
        DWORD keys = (saved_mode | ENABLE_PROCESSED_INPUT) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
        if (SetConsoleMode(input, keys)) {
            InterlockedExchange(&mode_changed, 1);
            std::atexit(restore_console);
        }
    }
}

bool console_interrupt_key_on()
{
    DWORD mode = 0;
    return !input_is_console || !GetConsoleMode(input, &mode) || (mode & ENABLE_PROCESSED_INPUT) != 0;
}

void interrupt_run()
{
    on_console_event(CTRL_C_EVENT);
    ExitProcess(STATUS_CONTROL_C_EXIT); // not reached: the handler ends the process
}

void set_signal_cleanup(SignalCleanup cleanup)
{
    signal_cleanup = cleanup;
}

void restore_console()
{
    if (InterlockedExchange(&mode_changed, 0) != 0) {
        SetConsoleMode(input, saved_mode);
    }
}

void take_key()
{
    if (input_is_console) {
        take_key_from_console();
        return;
    }
    // One byte; at end of input (or with no input at all) nothing to wait for.
    while (!take_key_if_ready()) {
        WaitForSingleObject(key_waitable(), INFINITE);
    }
}

HANDLE key_waitable()
{
    if (input_is_console) {
        return input;
    }
    start_byte_reader();
    // Only one byte is read ahead of the keys taken: what follows the last
    // key belongs to whoever reads the input after us.
    if (!input_ended && WaitForSingleObject(byte_ready, 0) != WAIT_OBJECT_0 && !byte_asked.exchange(true)) {
        SetEvent(byte_wanted);
    }
    return byte_ready;
}

bool take_key_if_ready()
{
    if (input_is_console) {
        DWORD waiting = 0;
        while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
            INPUT_RECORD record{};
            DWORD got = 0;
            if (!ReadConsoleInputW(input, &record, 1, &got)) {
                return true;
            }
            if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                counts_as_key(record.Event.KeyEvent.wVirtualKeyCode)) {
                return true;
            }
        }
        return false;
    }
    start_byte_reader();
    if (WaitForSingleObject(byte_ready, 0) != WAIT_OBJECT_0) {
        return false;
    }
    if (!input_ended) {
        ResetEvent(byte_ready);
    }
    return true;
}
