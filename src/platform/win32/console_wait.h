// Between the Windows console and display halves only: the key wait that
// also watches the window waits on the console's keys without taking them.
#pragma once

#include <windows.h>

// Takes one key press from standard input (blocking), as wait_for_key does.
void take_key();

// Whether Ctrl-C typed at the console interrupts the program: it does unless
// the console's input is set to take it as a key.
bool console_interrupt_key_on();

// Ends the run as Ctrl-C at the console does: an unfinished file removed,
// the console mode put back, the status of a program that Ctrl-C ended.
[[noreturn]] void interrupt_run();

// Signalled when a key may be there to take (standard input may also be a
// pipe, a file or NUL, whose bytes a reader thread brings one at a time, only
// once asked for: Wine cannot wait on a pipe).
HANDLE key_waitable();

// Takes one key if it is there, without blocking. End of input counts as a
// key, every time.
bool take_key_if_ready();
