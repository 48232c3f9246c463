// The platform layer of the web page. The page owns the screen and the
// keyboard: a run neither waits for keys nor switches modes, and what it
// would show stays in display memory for the page to draw.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

#include <cstring>

namespace {
std::uint8_t vga_memory[DISPLAY_MEMORY_BYTES];
}

void start_console() {}

// A page is not stopped by signals: nothing to clean up after one.
void set_signal_cleanup(SignalCleanup) {}

// The viewer's keys end the page's own view, after the run.
void wait_for_key() {}

void restore_console() {}

// The page has its own help, and no manual page.
bool manual_page_installed()
{
    return false;
}

std::uint8_t* display_memory()
{
    return vga_memory;
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, sizeof vga_memory);
}

// Display memory keeps the picture: the page shows it once the run is over.
void set_text_mode() {}
