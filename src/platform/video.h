// Display half of the platform layer: stands in for the BIOS mode switches and
// the VGA mode 11h display memory at A000h, and holds the key wait, which
// watches a shown picture and takes keys from the console below it.
#pragma once

#include "picture_layout.h"

#include <cstddef>
#include <cstdint>

// The picture that display memory holds and the next set_graphics_mode shows:
// at the start, the classic 640 x 480 one, 80 bytes per scan line, 38400
// bytes. Display memory is sized to it and cleared. False, with nothing
// changed, for a picture that is not shown_picture_valid or whose memory
// cannot be had.
bool set_shown_picture(const ShownPicture& picture);
const ShownPicture& shown_picture();

// picture_bytes(shown_picture()) bytes: its rows top first, MSB leftmost,
// set = white.
std::uint8_t* display_memory();
std::size_t display_memory_bytes();

// Mode 11h: clears display memory and shows it full-screen where a display is
// available, in a window run by a process of its own. Where none is, says so
// once on standard error; the run goes on.
void set_graphics_mode();

// Mode 03h: takes the picture down. The terminal's text is left as it is:
// it was never replaced by a window, and a picture drawn in the terminal
// was on its alternate screen.
void set_text_mode();

// Blocks until one key press is available and takes it without echo. An
// escape sequence (arrow or function key) or a UTF-8 character counts as one
// press. When standard input is not a terminal, takes one byte; at end of
// input it returns at once. While a picture is shown, a key in its window,
// or closing the window, counts too; should the window go, one line on
// standard error says so and the wait goes on with the terminal.
void wait_for_key();
