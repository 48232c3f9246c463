// The window's own process. SDL, Xlib, libwayland and the drivers behind them
// are loaded only there, so whatever they do (crash, hang on a server that no
// longer answers, end the process on a lost connection, print to stderr)
// costs the picture, never the run.
#pragma once

#include "picture_layout.h"

#include <cstdint>
#include <sys/types.h>

// One byte each on the socket between the two processes.
namespace display_message {
// From the window's process.
inline constexpr char loaded = 'L'; // the module is in; opening comes next
inline constexpr char opened = 'O';
inline constexpr char cannot_open = 'F'; // followed by the reason, up to end of file
// Before `opened`: the display is smaller than the picture; its size
// follows as "<width> x <height>\n".
inline constexpr char too_small = 'S';
inline constexpr char key = 'K';
inline constexpr char interrupt = 'I'; // Ctrl-C in the window
inline constexpr char closed = 'C';
// From the program.
inline constexpr char redraw = 'R';
inline constexpr char close = 'X';
} // namespace display_message

struct DisplayChildSetup {
    const char* module_path;
    const std::uint8_t* memory; // shared with the program, read on every redraw
    ShownPicture picture;       // what the memory holds
    int socket;
    int errors; // write end of the pipe its standard error goes to
    pid_t parent;
};

// Runs in the child right after fork and never returns.
[[noreturn]] void run_display_child(const DisplayChildSetup& setup);
