// How long the program waits for a terminal, a window or a file system: the
// limits every backend shares, in one place. The test build may shorten or
// lengthen them (see set_time_limits), so that a test can see a limit
// honoured without waiting for the real one.
#pragma once

#include <chrono>

struct TimeLimits {
    // Bytes of an escape sequence or a UTF-8 character arrive together; the
    // rest of one is waited for this long once its first byte is in.
    std::chrono::milliseconds key_tail{50};
    // A terminal that ignores a question costs no more than this; every
    // terminal answers the device attributes request, some of them over a
    // link with a round trip of hundreds of milliseconds.
    std::chrono::milliseconds first_answer{1000};
    // Once an answer has begun, each further piece of it is waited for this
    // long, and the whole answer no longer than answer_total: a broken or
    // hostile answer cannot hold the run.
    std::chrono::milliseconds answer_piece{1000};
    std::chrono::milliseconds answer_total{3000};
    // A window that has not said whether it opened by then is taken as lost.
    std::chrono::milliseconds window_open{5000};
    // What a window gets to close once asked, before it is ended.
    std::chrono::milliseconds window_close{2000};
    // Another program reading the older output (a viewer, a virus scanner)
    // may hold it for a moment: replacing it is tried again for this long.
    std::chrono::milliseconds held_file{2000};
};

// How often a wait looks again at what it cannot be woken by.
namespace look_every {
// The window's own events, while nothing comes from the program: keys and
// redraws are answered within this.
inline constexpr std::chrono::milliseconds window_events{10};
// Whether the window's process has ended, once it was asked to.
inline constexpr std::chrono::milliseconds window_end{5};
// A stop or a resize while a picture is drawn in the terminal; a signal
// usually ends the look earlier.
inline constexpr std::chrono::milliseconds terminal_view{250};
// A terminal that took no more bytes for now (EAGAIN).
inline constexpr std::chrono::milliseconds terminal_room{1000};
// An older output held by another program.
inline constexpr std::chrono::milliseconds held_file{50};
} // namespace look_every

const TimeLimits& time_limits();

// For the test build only: the program itself never changes them.
void set_time_limits(const TimeLimits& limits);
