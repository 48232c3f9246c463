// Console half of the platform layer: what the DOS console gave the program
// (unbuffered screen output, key reads without echo), on a POSIX terminal or
// a Windows console.
#pragma once

// Call first thing in the program. Puts standard output into the buffering the
// transcript expects, makes sure descriptors 0 to 2 are open, and, when
// standard input is a terminal, switches it to no-echo key-at-a-time input for
// the whole run so that keys typed early are neither echoed nor lost. The
// terminal is put back at exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// SIGPIPE is ignored: a write to a gone reader fails instead.
void start_console();

// Called from the handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT before the
// program ends, to undo what must not outlive it (a half-written file). It
// must only make async-signal-safe calls.
using SignalCleanup = void (*)();
void set_signal_cleanup(SignalCleanup cleanup);

// Puts the terminal back as start_console found it. Safe to call repeatedly.
void restore_console();
