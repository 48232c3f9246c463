// Showing display memory inside a terminal that can draw pixels (sixel or
// the kitty graphics protocol), for when no window can be opened.
#pragma once

#include <cstdint>

// Asks the terminal (only when standard input and output are both the same
// terminal) whether it draws pixels; if so switches to the alternate screen,
// hides the cursor and returns true. The terminal's answers are never taken
// as keys; keys typed meanwhile are kept as keys.
bool open_terminal_graphics();

bool terminal_graphics_is_open();

enum class TerminalPixels { none, sixel, kitty };

// How the open picture is drawn; none when it is not open.
TerminalPixels terminal_graphics_protocol();

// Draws the 640 x 480 display memory at the top left, one terminal pixel per
// picture pixel.
void draw_terminal_graphics(const std::uint8_t* memory);

// Leaves the alternate screen and shows the cursor again.
void close_terminal_graphics();
