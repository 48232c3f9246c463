// The platform layer of the web page. The page owns the screen and the
// keyboard: a run neither waits for keys nor switches modes, and what it
// would show stays in display memory for the page to draw.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"

#include <cstring>
#include <new>
#include <vector>

namespace {
ShownPicture picture;
std::vector<std::uint8_t> vga_memory(picture_bytes(picture));
} // namespace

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

bool set_shown_picture(const ShownPicture& shown)
{
    if (!shown_picture_valid(shown)) {
        return false;
    }
    try {
        vga_memory.assign(picture_bytes(shown), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    picture = shown;
    return true;
}

const ShownPicture& shown_picture()
{
    return picture;
}

std::uint8_t* display_memory()
{
    return vga_memory.data();
}

std::size_t display_memory_bytes()
{
    return vga_memory.size();
}

void set_graphics_mode()
{
    std::memset(vga_memory.data(), 0, vga_memory.size());
}

// Display memory keeps the picture: the page shows it once the run is over.
void set_text_mode() {}
