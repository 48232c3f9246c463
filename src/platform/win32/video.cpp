// The display half of the platform layer on Windows. No window yet: the
// picture stays in display memory, one line on standard error says it could
// not be shown, and the run goes on to its files.
#include "video.h"

#include "console_internal.h"

#include <cstdio>
#include <cstring>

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
    std::fflush(stdout);
    std::fputs("tavelin: the picture could not be shown: this build has no window yet\n", stderr);
    std::fflush(stderr);
}

void set_text_mode() {}

void wait_for_key()
{
    // Prompts must be visible before we block, also on a pipe.
    std::fflush(stdout);
    take_one_key();
}
