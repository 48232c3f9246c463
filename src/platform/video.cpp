#include "video.h"

#include "console_internal.h"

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
}

void set_text_mode()
{
    if (isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        std::fputs("\x1b[H\x1b[2J", stdout);
        std::fflush(stdout);
    }
}

void wait_for_key_or_window()
{
    take_one_key();
}
