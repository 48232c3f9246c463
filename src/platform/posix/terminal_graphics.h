// Showing display memory inside a terminal that can draw pixels (sixel or
// the kitty graphics protocol), for when no window can be opened.
#pragma once

#include <cstdint>
#include <string>

// Asks the terminal (only when standard input and output are both the same
// terminal) whether it draws pixels and how large its text area is; if it
// draws pixels, switches to the alternate screen, hides the cursor and
// returns true. Otherwise returns false with why_not saying so, or empty when
// there is no terminal to ask. The terminal's answers are never taken as
// keys; keys typed meanwhile are kept as keys.
bool open_terminal_graphics(std::string& why_not);

bool terminal_graphics_is_open();

// Draws the 640 x 480 display memory at the top left, one terminal pixel per
// picture pixel, or, while the text area is too small for it, a one-line
// notice asking for a larger window. If drawing fails, the terminal is put
// back, one line on standard error says why, and the picture is closed.
void draw_terminal_graphics(const std::uint8_t* memory);

// For the key wait, between looks at the keyboard: after a stop and
// continue, or a change of the window's size, draws again what is shown.
void refresh_terminal_graphics(const std::uint8_t* memory);

// Leaves the alternate screen and shows the cursor again.
void close_terminal_graphics();
