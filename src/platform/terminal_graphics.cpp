#include "terminal_graphics.h"

bool open_terminal_graphics()
{
    return false;
}

bool terminal_graphics_is_open()
{
    return false;
}

void draw_terminal_graphics(const std::uint8_t*)
{
}

void close_terminal_graphics()
{
}
