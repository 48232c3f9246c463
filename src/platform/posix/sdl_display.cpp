// The SDL window that stands in for the VGA screen. Loaded with dlopen by
// display_child.cpp, in the window's own process; nothing else in the program
// links against SDL.
#include "sdl_display.h"

#include "picture_layout.h"
#include "viewer_rules.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

SDL_Window* window = nullptr;
SDL_Surface* canvas = nullptr;
const std::uint8_t* shown_memory = nullptr;
const ShownPicture* shown = nullptr;
double horizontal_dpi = 0; // 0: not known
SDL_Rect display_bounds{0, 0, 0, 0};

void say_why(char* reason, std::size_t reason_size, const std::string& text)
{
    if (reason_size > 0) {
        std::snprintf(reason, reason_size, "%s", text.c_str());
    }
}

// True when the user named this driver in SDL_VIDEODRIVER (which may list
// several, separated by commas).
bool driver_was_asked_for(const char* driver)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr) {
        return false;
    }
    std::string list = asked;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Without SDL_VIDEODRIVER, SDL would also try drivers that either show
// nothing (offscreen, dummy) or take over the console (kmsdrm); we only want
// the display server the session names.
bool start_video(std::string& why)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    std::vector<const char*> drivers;
    if (asked != nullptr && *asked != '\0') {
        drivers.push_back(nullptr);
    } else {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (x11 != nullptr && *x11 != '\0') {
            drivers.push_back("x11");
        }
        if (wayland != nullptr && *wayland != '\0') {
            drivers.push_back("wayland");
        }
    }
    if (drivers.empty()) {
        why = "no display server";
        return false;
    }
    for (const char* driver : drivers) {
        if (driver != nullptr) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        }
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        why = std::string("cannot open the display (") + SDL_GetError() + ")";
        SDL_Quit();
    }
    return false;
}

void draw()
{
    if (window == nullptr || shown_memory == nullptr || shown == nullptr) {
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        return;
    }
    if (canvas == nullptr || canvas->w != surface->w || canvas->h != surface->h) {
        SDL_FreeSurface(canvas);
        canvas = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
        if (canvas == nullptr) {
            return;
        }
    }
    const Uint32 black = SDL_MapRGB(canvas->format, 0, 0, 0);
    const Uint32 white = SDL_MapRGB(canvas->format, 255, 255, 255);
    SDL_FillRect(canvas, nullptr, black);

    // Nearest neighbour at a whole scale, centred: every picture pixel
    // becomes a square of scale x scale screen pixels, never blurred.
    const PictureLayout layout = lay_out_picture(*shown, canvas->w, canvas->h, horizontal_dpi);
    const int scale = layout.scale;
    const int left = layout.left;
    const int top = layout.top;
    const int first_x = std::max(0, left);
    const long long shown_width = static_cast<long long>(shown->width) * scale;
    const long long shown_height = static_cast<long long>(shown->height) * scale;
    const int end_x = static_cast<int>(std::min<long long>(canvas->w, left + shown_width));
    const int first_y = std::max(0, top);
    const int end_y = static_cast<int>(std::min<long long>(canvas->h, top + shown_height));
    SDL_LockSurface(canvas);
    for (int sy = first_y; sy < end_y; ++sy) {
        const std::uint8_t* row = shown_memory + static_cast<std::size_t>((sy - top) / scale) * shown->row_bytes;
        auto* line = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(canvas->pixels) + sy * canvas->pitch);
        for (int sx = first_x; sx < end_x; ++sx) {
            int x = (sx - left) / scale;
            line[sx] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? white : black;
        }
    }
    SDL_UnlockSurface(canvas);
    SDL_BlitSurface(canvas, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window);
}

std::optional<ModifierKey> modifier_of(SDL_Scancode code)
{
    switch (code) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return ModifierKey::shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return ModifierKey::control;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
        return ModifierKey::alt;
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
        return ModifierKey::system;
    case SDL_SCANCODE_MODE:
        return ModifierKey::alt_graph;
    case SDL_SCANCODE_CAPSLOCK:
        return ModifierKey::caps_lock;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return ModifierKey::num_lock;
    case SDL_SCANCODE_SCROLLLOCK:
        return ModifierKey::scroll_lock;
    default:
        return std::nullopt;
    }
}

int meaning_of(const SDL_KeyboardEvent& event)
{
    const KeyDown key{modifier_of(event.keysym.scancode), event.keysym.sym == SDLK_c,
                      (event.keysym.mod & KMOD_CTRL) != 0, (event.keysym.mod & KMOD_ALT) != 0,
                      (event.keysym.mod & KMOD_GUI) != 0};
    // Whether Ctrl-C interrupts is the program's to know, which has the
    // terminal: it hears of it as Ctrl-C and decides.
    switch (meaning_of_key_down(key, true)) {
    case KeyMeaning::interrupt:
        return TAVELIN_DISPLAY_INTERRUPT;
    case KeyMeaning::key:
        return TAVELIN_DISPLAY_KEY;
    default:
        return TAVELIN_DISPLAY_NOTHING;
    }
}

// What one event means for the viewer; sets `redraw` when the window's
// contents were lost.
int meaning_of(const SDL_Event& event, bool& redraw)
{
    switch (event.type) {
    case SDL_QUIT:
        return TAVELIN_DISPLAY_CLOSED;
    case SDL_KEYDOWN:
        return meaning_of(event.key);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return TAVELIN_DISPLAY_CLOSED;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            redraw = true;
            break;
        default:
            break;
        }
        return TAVELIN_DISPLAY_NOTHING;
    default:
        return TAVELIN_DISPLAY_NOTHING;
    }
}

} // namespace

extern "C" int tavelin_display_open(char* reason, std::size_t reason_size)
{
    // Ctrl-C in the terminal must end the program through its own handlers,
    // which put the terminal back, not become a window event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string why;
    if (!start_video(why)) {
        say_why(reason, reason_size, why);
        return -1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        driver = "";
    }
    if ((std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !driver_was_asked_for(driver)) {
        say_why(reason, reason_size, std::string("no display server (SDL offers only its ") + driver + " driver)");
        SDL_Quit();
        return -1;
    }
    if (std::strcmp(driver, "x11") == 0) {
        // Plain X11 images: exact pixels, and no OpenGL stack to load.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }

    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) {
        say_why(reason, reason_size, SDL_GetError());
        SDL_Quit();
        return -1;
    }
    display_bounds = bounds;
    float dpi = 0;
    horizontal_dpi = SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) == 0 ? dpi : 0;

    // Full screen at the desktop's own resolution, asked of the window
    // manager (_NET_WM_STATE_FULLSCREEN on X11), so that panels, docks and
    // toolbars go under the picture. A borderless window the size of the
    // display, placed on it, covers the screen where no window manager runs.
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("Tavelin", bounds.x, bounds.y, bounds.w, bounds.h, flags);
    if (window == nullptr) {
        say_why(reason, reason_size, SDL_GetError());
        SDL_Quit();
        return -1;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(window);
    return 0;
}

extern "C" void tavelin_display_size(int* width, int* height)
{
    *width = display_bounds.w;
    *height = display_bounds.h;
}

extern "C" void tavelin_display_present(const std::uint8_t* memory, const ShownPicture* picture)
{
    shown_memory = memory;
    shown = picture;
    draw();
}

// Never SDL_WaitEventTimeout: while it waits, SDL wakes itself by sending
// an event to the window over a second connection, and when that event is
// still on its way as the window closes, the X library ends the program.
extern "C" int tavelin_display_poll()
{
    if (window == nullptr) {
        return TAVELIN_DISPLAY_CLOSED;
    }
    bool redraw = false;
    int result = TAVELIN_DISPLAY_NOTHING;
    SDL_Event event;
    while (result == TAVELIN_DISPLAY_NOTHING && SDL_PollEvent(&event) == 1) {
        result = meaning_of(event, redraw);
    }
    if (redraw && result == TAVELIN_DISPLAY_NOTHING) {
        draw();
    }
    return result;
}

extern "C" void tavelin_display_close()
{
    SDL_FreeSurface(canvas);
    canvas = nullptr;
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    shown_memory = nullptr;
    shown = nullptr;
    SDL_Quit();
}
