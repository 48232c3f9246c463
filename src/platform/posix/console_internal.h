// Shared between the console and display halves of the platform layer only.
// Calls go one way: the display and the terminal picture call down into the
// console, which calls nothing above it (its restore hook is registered).
#pragma once

#include "terminal_input.h"

#include <cstddef>
#include <string>
#include <vector>

// True when standard input has a byte to read (or an end or error to report)
// within timeout_ms; pending bytes count. A signal may end the wait early.
bool input_ready_within(int timeout_ms);

// Reads what standard input has, past any pending bytes, waiting at most
// timeout_ms (< 0: for good). Returns the count, 0 at end of input or on an
// error, -1 when the time is up or a signal came first.
std::ptrdiff_t read_input(unsigned char* buffer, std::size_t size, int timeout_ms);

// Bytes already read from standard input and queued (take_pending_input):
// read before the rest, or taken by the caller, who hands them on itself.
enum class PendingInput { read_first, taken_by_caller };

// Standard input with the steady clock, for the waits in terminal_input.h.
class StandardInput final : public TimedInput {
public:
    explicit StandardInput(PendingInput pending) : pending_(pending) {}
    InputTime now() override { return InputClock::now(); }
    std::ptrdiff_t read(unsigned char* bytes, std::size_t size, std::optional<InputTime> until) override;

private:
    PendingInput pending_;
};

// Called with true as questions go out to the terminal, and with false once
// the device attributes answer is in. Until then their answers may still
// come in the key wait, however late or split, and they are read and
// dropped before the terminal is put back, so that none reaches the shell.
void expect_late_answers(bool expected);

// Set by the signal handlers and cleared by reading it: the program was
// continued after a stop or the window was resized, so a picture shown in
// the terminal may need drawing again.
bool take_view_changed();

// Bytes read past the last key and not yet taken, given up to whoever reads
// the terminal next: they came first.
std::string take_pending_input();

// Keys the user typed while we waited for the terminal's answers, each whole:
// they are the next key presses, before anything read later.
void set_aside_keys(std::vector<std::string> keys);

bool console_input_is_terminal();

// Takes one key press from standard input (blocking), as wait_for_key does.
void take_key();

// Called when the terminal is put back, at exit and from signal handlers, so
// it must only make async-signal-safe calls.
using RestoreHook = void (*)();
void set_console_restore_hook(RestoreHook hook);
