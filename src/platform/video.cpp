#include "video.h"

#include "console_internal.h"
#include "sdl_display.h"
#include "terminal_graphics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

std::uint8_t vga_memory[DISPLAY_MEMORY_BYTES];

// How often the key wait looks at the window while it waits for the terminal.
constexpr int WINDOW_POLL_MS = 10;

struct DisplayModule {
    TavelinDisplayOpen open = nullptr;
    TavelinDisplayPresent present = nullptr;
    TavelinDisplayPoll poll = nullptr;
    TavelinDisplayClose close = nullptr;
};

DisplayModule display;
bool window_open = false;

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

#ifdef TAVELIN_DISPLAY_MODULE
// Empty when it cannot be told: the module is then not loaded at all, rather
// than from whatever directory the run happens to be in.
std::string directory_of_executable()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    path[length] = '\0';
    std::string text = path;
    std::size_t slash = text.rfind('/');
    return slash == 0 ? "/" : text.substr(0, slash);
}

// SDL and the fifty-odd libraries behind it cost more to load than the whole
// conversion, so they come in only here, and only when there is a display.
bool load_display_module(std::string& why)
{
    if (display.open != nullptr) {
        return true;
    }
    std::string directory = directory_of_executable();
    if (directory.empty()) {
        why = "cannot find the program's own directory to load its display module from";
        return false;
    }
    std::string path = directory + "/" + TAVELIN_DISPLAY_MODULE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "cannot load " + path;
        return false;
    }
    DisplayModule found;
    found.open = reinterpret_cast<TavelinDisplayOpen>(dlsym(module, "tavelin_display_open"));
    found.present = reinterpret_cast<TavelinDisplayPresent>(dlsym(module, "tavelin_display_present"));
    found.poll = reinterpret_cast<TavelinDisplayPoll>(dlsym(module, "tavelin_display_poll"));
    found.close = reinterpret_cast<TavelinDisplayClose>(dlsym(module, "tavelin_display_close"));
    if (!found.open || !found.present || !found.poll || !found.close) {
        why = path + " is not the display module of this program";
        dlclose(module);
        return false;
    }
    // Stays loaded: the X libraries do not all take well to being unloaded.
    display = found;
    return true;
}
#else
bool load_display_module(std::string& why)
{
    why = "this program was built without its window";
    return false;
}
#endif

bool open_window(std::string& why)
{
    if (!environment_names("DISPLAY") && !environment_names("WAYLAND_DISPLAY") &&
        !environment_names("SDL_VIDEODRIVER")) {
        why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    if (!load_display_module(why)) {
        return false;
    }
    char reason[256] = "";
    if (display.open(reason, sizeof reason) != 0) {
        why = reason;
        return false;
    }
    display.present(vga_memory); // the mode switch leaves a black screen
    return true;
}

void close_window()
{
    if (window_open) {
        display.close();
        window_open = false;
    }
}

} // namespace

std::uint8_t* display_memory()
{
    return vga_memory;
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, sizeof vga_memory);
    close_window();
    std::string why;
    window_open = open_window(why);
    if (window_open) {
        return;
    }
    if (open_terminal_graphics()) {
        return;
    }
    // Not a failure of the run: the files are still written, marks and all.
    std::fflush(stdout);
    std::fputs(("tavelin: the picture could not be shown: " + why + "\n").c_str(), stderr);
}

void set_text_mode()
{
    close_window();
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
    if (!window_open) {
        take_one_key();
        return;
    }
    display.present(vga_memory);
    for (;;) {
        // A key typed in the terminal counts as much as one in the window,
        // and keys typed ahead come first. End of input counts as a key.
        if (input_ready_within(WINDOW_POLL_MS)) {
            take_one_key();
            return;
        }
        if (display.poll() != TAVELIN_DISPLAY_NOTHING) {
            return;
        }
    }
}
