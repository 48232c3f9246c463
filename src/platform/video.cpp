#include "video.h"

#include "console_internal.h"
#include "terminal_graphics.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {
std::uint8_t vga_memory[DISPLAY_MEMORY_BYTES];
}

std::uint8_t* display_memory()
{
    return vga_memory;
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, sizeof vga_memory);
    if (open_terminal_graphics()) {
        return;
    }
}

void set_text_mode()
{
    if (terminal_graphics_is_open()) {
        close_terminal_graphics();
    }
    if (isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        std::fputs("\x1b[H\x1b[2J", stdout);
        std::fflush(stdout);
    }
}

// Display memory is only complete once the program waits for the viewer, so
// this is where it is put on show.
void wait_for_key_or_window()
{
    if (terminal_graphics_is_open()) {
        draw_terminal_graphics(vga_memory);
    }
    take_one_key();
}
