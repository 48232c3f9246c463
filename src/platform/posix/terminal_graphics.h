// Showing display memory inside a terminal that can draw pixels (sixel or
// the kitty graphics protocol), for when no window can be opened.
#pragma once

#include "picture_layout.h"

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

// Draws display memory holding picture by the layout rule: a whole scale of
// terminal pixels, centred to the nearest text cell, and cropped where the
// text area is smaller, the guide squares kept on it. If drawing fails, the
// terminal is put back, one line on standard error says why, and the picture
// is closed.
void draw_terminal_graphics(const std::uint8_t* memory, const ShownPicture& picture);

// For the key wait, between looks at the keyboard: after a stop and
// continue, or a change of the window's size, draws again what is shown.
void refresh_terminal_graphics(const std::uint8_t* memory, const ShownPicture& picture);

// Leaves the alternate screen and shows the cursor again; when the picture
// was last drawn cropped, one line on standard error then says so.
void close_terminal_graphics();
