// The display half of the platform layer on Windows: a borderless window over
// the whole monitor the console is on, run by a thread of its own, showing
// display memory pixel-exact. GDI is part of the system, so no module and no
// process of its own are needed. Where no window can be opened (no desktop),
// one line on standard error says so and the run goes on.
#include "video.h"

#include "console_wait.h"
#include "modifier_keys.h"
#include "picture_layout.h"
#include "system_text.h"
#include "timing.h"
#include "viewer_rules.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <windows.h>

namespace {
constexpr UINT CLOSE_PICTURE = WM_APP + 1;
const wchar_t* const WINDOW_CLASS = L"TavelinPicture";

// The classic picture's memory is there from the start; another picture's
// comes from the heap, sized to it. GDI reads rows of whole 32-bit words:
// rows of another length are copied into such rows to be painted.
std::uint8_t classic_memory[picture_bytes(ShownPicture{})];
std::unique_ptr<std::uint8_t[]> other_memory;
std::unique_ptr<std::uint8_t[]> word_rows;
std::size_t word_row_bytes = 80;
std::uint8_t* vga_memory = classic_memory;
ShownPicture picture;

// Display memory as GDI reads it.
const std::uint8_t* painted_rows()
{
    if (word_rows == nullptr) {
        return vga_memory;
    }
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(word_rows.get() + static_cast<std::size_t>(y) * word_row_bytes,
                    vga_memory + static_cast<std::size_t>(y) * picture.row_bytes, picture.row_bytes);
    }
    return word_rows.get();
}

HANDLE viewer = nullptr;        // the window's thread
HANDLE window_settled = nullptr; // the window is open, or could not be
HANDLE viewing_ended = nullptr;  // a key in the window, or the window closed
std::atomic<HWND> window{nullptr};
std::string why_not;
int horizontal_dpi = 0; // 0: not known
int monitor_width = 0;
int monitor_height = 0;

struct MonoBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
};

void paint(HWND hwnd)
{
    PAINTSTRUCT paint_info;
    HDC dc = BeginPaint(hwnd, &paint_info);
    RECT area;
    GetClientRect(hwnd, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const PictureLayout layout = lay_out_picture(picture, width, height, horizontal_dpi);
    const int scale = layout.scale;
    const int left = layout.left;
    const int top = layout.top;

    // Black around the picture, the picture itself nearest neighbour at a
    // whole scale: every picture pixel a square of scale x scale.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const int shown_width = picture.width * scale;
    const int shown_height = picture.height * scale;
    RECT bands[4] = {{0, 0, width, top},
                     {0, top + shown_height, width, height},
                     {0, top, left, top + shown_height},
                     {left + shown_width, top, width, top + shown_height}};
    for (const RECT& band : bands) {
        FillRect(dc, &band, black);
    }
    MonoBitmapInfo info{};
    info.header.biSize = sizeof info.header;
    // A DIB's rows are whole 32-bit words: the width is given as the pixels
    // the rows hold, and only the picture's own columns are drawn.
    info.header.biWidth = static_cast<LONG>(word_row_bytes * 8);
    info.header.biHeight = -picture.height; // top row first, as in display memory
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.colours[1] = RGBQUAD{255, 255, 255, 0}; // a set bit is white
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, left, top, shown_width, shown_height, 0, 0, picture.width, picture.height, painted_rows(),
                  reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    EndPaint(hwnd, &paint_info);
}

KeyDown key_down(WPARAM key)
{
    KeyDown down;
    down.modifier = modifier_of(key);
    down.letter_c = key == 'C';
    down.control = GetKeyState(VK_CONTROL) < 0;
    down.alt = GetKeyState(VK_MENU) < 0;
    down.system = GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0;
    return down;
}

LRESULT CALLBACK picture_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1; // painting covers every pixel
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        switch (meaning_of_key_down(key_down(wparam), console_interrupt_key_on())) {
        case KeyMeaning::interrupt:
            interrupt_run();
        case KeyMeaning::key:
            SetEvent(viewing_ended);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        SetEvent(viewing_ended);
        DestroyWindow(hwnd);
        return 0;
    case CLOSE_PICTURE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        window = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Pixels are the screen's own, not scaled up (and blurred) by Windows.
void become_dpi_aware()
{
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto set_context = user != nullptr ? reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(
                                             GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                                       : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, from Windows 10 1703 on.
    if (set_context == nullptr || !set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) {
        SetProcessDPIAware();
    }
}

DWORD WINAPI run_viewer(void*)
{
    become_dpi_aware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW picture_class{};
    picture_class.lpfnWndProc = picture_window;
    picture_class.hInstance = instance;
    picture_class.lpszClassName = WINDOW_CLASS;
    RegisterClassW(&picture_class);

    // The monitor the console is on, the first one without a console window.
    HMONITOR monitor = MonitorFromWindow(GetConsoleWindow(), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitor_info{};
    monitor_info.cbSize = sizeof monitor_info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &monitor_info)) {
        why_not = "no monitor";
        SetEvent(window_settled);
        return 0;
    }
    const RECT& whole = monitor_info.rcMonitor;
    monitor_width = whole.right - whole.left;
    monitor_height = whole.bottom - whole.top;
    // Above the taskbar: a topmost popup the size of the monitor.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, WINDOW_CLASS, L"Tavelin", WS_POPUP, whole.left, whole.top,
                                whole.right - whole.left, whole.bottom - whole.top, nullptr, nullptr, instance,
                                nullptr);
    if (hwnd == nullptr) {
        why_not = "no window could be opened: " + system_text(GetLastError());
        SetEvent(window_settled);
        return 0;
    }
    HDC dc = GetDC(hwnd);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc != nullptr) {
        ReleaseDC(hwnd, dc);
    }
    horizontal_dpi = dpi;
    window = hwnd;
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    SetEvent(window_settled);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void close_window()
{
    if (viewer == nullptr) {
        return;
    }
    HWND hwnd = window.load();
    if (hwnd != nullptr) {
        PostMessageW(hwnd, CLOSE_PICTURE, 0, 0);
    }
    WaitForSingleObject(viewer, static_cast<DWORD>(time_limits().window_close.count()));
    CloseHandle(viewer);
    viewer = nullptr;
    window = nullptr;
}

void say_on_stderr(const std::string& why)
{
    say_on_standard_error(message_line(COULD_NOT_SHOW, why));
}
} // namespace

bool set_shown_picture(const ShownPicture& shown)
{
    if (!shown_picture_valid(shown)) {
        return false;
    }
    close_window(); // it paints from the memory that goes now
    const std::size_t bytes = picture_bytes(shown);
    const std::size_t row_words = (shown.row_bytes + 3) / 4 * 4;
    std::unique_ptr<std::uint8_t[]> memory;
    std::unique_ptr<std::uint8_t[]> rows;
    if (bytes != sizeof classic_memory) {
        memory.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (memory == nullptr) {
            return false;
        }
    }
    if (row_words != shown.row_bytes) {
        rows.reset(new (std::nothrow) std::uint8_t[row_words * static_cast<std::size_t>(shown.height)]());
        if (rows == nullptr) {
            return false;
        }
    }
    other_memory = std::move(memory);
    word_rows = std::move(rows);
    word_row_bytes = row_words;
    vga_memory = other_memory != nullptr ? other_memory.get() : classic_memory;
    picture = shown;
    std::memset(vga_memory, 0, bytes);
    return true;
}

const ShownPicture& shown_picture()
{
    return picture;
}

std::size_t display_memory_bytes()
{
    return picture_bytes(picture);
}

std::uint8_t* display_memory()
{
    return vga_memory;
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, display_memory_bytes());
    close_window();
    if (window_settled == nullptr) {
        window_settled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        viewing_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ResetEvent(viewing_ended);
    why_not.clear();
    viewer = CreateThread(nullptr, 0, run_viewer, nullptr, 0, nullptr);
    if (viewer == nullptr) {
        say_on_stderr("no thread for the window");
        return;
    }
    WaitForSingleObject(window_settled, INFINITE);
    if (window.load() == nullptr) {
        WaitForSingleObject(viewer, INFINITE);
        CloseHandle(viewer);
        viewer = nullptr;
        say_on_stderr(why_not);
        return;
    }
    // The picture stays pixel-exact at its own size, cropped evenly; the
    // user is told why its edges and guide squares are missing.
    if (lay_out_picture(picture, monitor_width, monitor_height).too_small) {
        say_on_standard_error(too_small_line(picture.width, picture.height, monitor_width, monitor_height));
    }
}

void set_text_mode()
{
    close_window();
}

// Display memory is complete once the program waits for the viewer: it is
// drawn now. A key in the console or the window, or closing the window, ends
// the wait; keys typed ahead in the console come first.
void wait_for_key()
{
    std::fflush(stdout);
    HWND hwnd = window.load();
    if (hwnd == nullptr) {
        take_key();
        return;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    for (;;) {
        if (take_key_if_ready()) {
            return;
        }
        HANDLE watched[2] = {viewing_ended, key_waitable()};
        DWORD which = WaitForMultipleObjects(2, watched, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0) {
            ResetEvent(viewing_ended);
            return;
        }
    }
}
