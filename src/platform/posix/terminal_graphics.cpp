#include "terminal_graphics.h"

#include "console_internal.h"
#include "terminal_image.h"
#include "terminal_input.h"
#include "timing.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An answer's pieces are waited for within time_limits(), and its bytes
// within this, so that a broken or hostile answer cannot hold the run.
constexpr std::size_t ANSWER_LIMIT_BYTES = 16384;

constexpr unsigned IMAGE_ID = 1853;

// The kitty query (a 1 x 1 image that is checked, not kept) goes first, then
// the text area's size in pixels: every terminal answers the device
// attributes request, so that answer marks the end of whatever else is
// coming. The carriage return and line erase remove the queries' text from
// terminals that print what they do not understand.
constexpr std::string_view QUERIES = "\x1b_Gi=1852,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[14t\x1b[c\r\x1b[2K";
constexpr std::string_view SIZE_QUERY = "\x1b[14t\x1b[c";
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l";
constexpr char CLEAR[] = "\x1b[H\x1b[2J";
// Deletes the picture (IMAGE_ID) with its data.
constexpr char KITTY_DELETE[] = "\x1b_Ga=d,d=I,i=1853,q=2\x1b\\";
constexpr char STRING_END[] = "\x1b\\";
constexpr char LEAVE_SCREEN[] = "\x1b[?1049l\x1b[?25h";

// The protocol while the picture is open, and whether our alternate screen is
// on the terminal now: a stop gives the terminal back to the shell, and
// continuing brings the screen back.
volatile std::sig_atomic_t open_protocol = static_cast<int>(TerminalPixels::none);
volatile std::sig_atomic_t on_screen = 0;

// The text area's size in pixels (0 when unknown).
int area_width = 0;
int area_height = 0;

// The one buffer the picture goes through, a band at a time.
char band[TERMINAL_IMAGE_BAND_BYTES];

void write_raw(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

// Runs at exit, on a stop and from signal handlers: write() only. A signal
// may come in the middle of the picture, so the string it was in is ended
// first; outside a string the terminator does nothing.
void leave_picture()
{
    int saved_errno = errno;
    if (on_screen) {
        write_raw(STRING_END, sizeof STRING_END - 1);
        if (open_protocol == static_cast<int>(TerminalPixels::kitty)) {
            write_raw(KITTY_DELETE, sizeof KITTY_DELETE - 1);
        }
        write_raw(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        on_screen = 0;
    }
    errno = saved_errno;
}

// Writes to the terminal while our screen is on it. False when the write
// failed (errno says why) or the screen was taken away by a stop meanwhile.
bool write_to_screen(const char* bytes, std::size_t count)
{
    while (count > 0) {
        if (!on_screen) {
            errno = 0;
            return false;
        }
        ssize_t done = write(STDOUT_FILENO, bytes, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd fd{STDOUT_FILENO, POLLOUT, 0};
                poll(&fd, 1, 1000);
                continue;
            }
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool write_to_screen(std::string_view text)
{
    return write_to_screen(text.data(), text.size());
}

bool same_terminal_on_both_ends()
{
    if (!console_input_is_terminal() || !isatty(STDOUT_FILENO)) {
        return false;
    }
    struct stat in{}, out{};
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

// Sends the questions and reads until the device attributes answer, within
// the limits above; whatever was not an answer is queued as keys.
AnswerReader ask_terminal(std::string_view questions)
{
    std::fflush(stdout);
    write_raw(questions.data(), questions.size());
    AnswerReader reader;
    Clock::time_point start = Clock::now();
    Clock::time_point last_piece = start;
    std::size_t total = 0;
    while (!reader.complete() && total < ANSWER_LIMIT_BYTES) {
        Clock::time_point now = Clock::now();
        bool answering = reader.inside_answer() || reader.heard_answer();
        Clock::time_point deadline = answering ? std::min(last_piece + time_limits().answer_piece, start + time_limits().answer_total)
                                               : start + time_limits().first_answer;
        auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
        if (left <= 0) {
            break;
        }
        unsigned char buffer[256];
        std::ptrdiff_t got = read_input(buffer, std::min(sizeof buffer, ANSWER_LIMIT_BYTES - total),
                                        static_cast<int>(left));
        if (got == 0) {
            break;
        }
        if (got < 0) {
            continue; // time up or a signal: the clock decides
        }
        total += static_cast<std::size_t>(got);
        last_piece = Clock::now();
        reader.take(buffer, static_cast<std::size_t>(got));
        std::string keys = reader.take_keys();
        queue_pending_input(reinterpret_cast<const unsigned char*>(keys.data()), keys.size());
    }
    reader.time_up();
    std::string keys = reader.take_keys();
    queue_pending_input(reinterpret_cast<const unsigned char*>(keys.data()), keys.size());
    return reader;
}

// The text area's size in pixels: from the kernel where the terminal told
// it, else from the terminal's own answer.
void learn_area_size(const AnswerReader* answers)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        area_width = size.ws_xpixel;
        area_height = size.ws_ypixel;
        return;
    }
    if (answers == nullptr) {
        AnswerReader asked = ask_terminal(SIZE_QUERY);
        area_width = asked.pixel_width();
        area_height = asked.pixel_height();
        return;
    }
    area_width = answers->pixel_width();
    area_height = answers->pixel_height();
}

bool picture_fits()
{
    // A terminal that does not say is drawn on all the same.
    return area_width == 0 || area_height == 0 ||
           (area_width >= TERMINAL_IMAGE_WIDTH && area_height >= TERMINAL_IMAGE_HEIGHT);
}

bool behind_multiplexer()
{
    const char* tmux = std::getenv("TMUX");
    const char* term = std::getenv("TERM");
    return (tmux != nullptr && *tmux != '\0') ||
           (term != nullptr && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0));
}

// Nothing more is drawn: the terminal gets its text back, and the key wait
// goes on without a picture.
void give_up_drawing(int error)
{
    leave_picture();
    open_protocol = static_cast<int>(TerminalPixels::none);
    set_console_restore_hook(nullptr);
    std::fprintf(stderr, "tavelin: the picture stopped being shown: writing to the terminal failed (%s)\n",
                 error != 0 ? std::strerror(error) : "interrupted");
}

// False when a write failed (the picture is then given up) or a stop took
// the screen away meanwhile (drawn again on continuing).
bool draw_picture(const std::uint8_t* memory)
{
    bool kitty = open_protocol == static_cast<int>(TerminalPixels::kitty);
    if (!write_to_screen(CLEAR)) {
        return false;
    }
    int bands = kitty ? KITTY_BANDS : SIXEL_BANDS;
    for (int i = 0; i < bands; ++i) {
        std::size_t size = kitty ? encode_kitty_band(memory, IMAGE_ID, i, band) : encode_sixel_band(memory, i, band);
        if (!write_to_screen(band, size)) {
            return false;
        }
    }
    return true;
}

bool draw_notice()
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "%sThe picture needs a text area of at least %d x %d pixels; this one is %d x %d. "
                  "Please make the window larger.",
                  CLEAR, TERMINAL_IMAGE_WIDTH, TERMINAL_IMAGE_HEIGHT, area_width, area_height);
    return write_to_screen(line, std::strlen(line));
}

void draw_what_fits(const std::uint8_t* memory)
{
    if (!on_screen) {
        return;
    }
    std::fflush(stdout);
    bool fits = picture_fits();
    bool done = fits ? draw_picture(memory) : draw_notice();
    if (!done && on_screen) { // a real failure, not a stop
        give_up_drawing(errno);
    }
}

} // namespace

bool open_terminal_graphics(std::string& why_not)
{
    why_not.clear();
    if (terminal_graphics_is_open()) {
        return true;
    }
    if (!same_terminal_on_both_ends()) {
        return false;
    }
    AnswerReader answers = ask_terminal(QUERIES);
    // Sixel where both work: random dots take about 100 KB as sixel data
    // but 1.2 MB as uncompressed kitty RGB, which matters over a slow link.
    TerminalPixels protocol = answers.sixel()   ? TerminalPixels::sixel
                              : answers.kitty() ? TerminalPixels::kitty
                                                : TerminalPixels::none;
    if (protocol == TerminalPixels::none) {
        why_not = behind_multiplexer() ? "this terminal cannot draw pixels (tmux and screen pass none through)"
                                       : "this terminal cannot draw pixels";
        return false;
    }
    learn_area_size(&answers);
    open_protocol = static_cast<int>(protocol);
    set_console_restore_hook(leave_picture);
    on_screen = 1;
    write_to_screen(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    take_view_changed(); // what came before the screen is of no concern
    return true;
}

bool terminal_graphics_is_open()
{
    return open_protocol != static_cast<int>(TerminalPixels::none);
}

TerminalPixels terminal_graphics_protocol()
{
    return static_cast<TerminalPixels>(static_cast<int>(open_protocol));
}

void draw_terminal_graphics(const std::uint8_t* memory)
{
    if (terminal_graphics_is_open()) {
        draw_what_fits(memory);
    }
}

void refresh_terminal_graphics(const std::uint8_t* memory)
{
    if (!terminal_graphics_is_open() || !take_view_changed()) {
        return;
    }
    if (!on_screen) {
        on_screen = 1; // continued after a stop: our screen comes back
        if (!write_to_screen(ENTER_SCREEN, sizeof ENTER_SCREEN - 1)) {
            give_up_drawing(errno);
            return;
        }
    }
    learn_area_size(nullptr);
    draw_what_fits(memory);
}

void close_terminal_graphics()
{
    if (!terminal_graphics_is_open()) {
        return; // the restore hook may belong to someone else now
    }
    std::fflush(stdout);
    leave_picture();
    open_protocol = static_cast<int>(TerminalPixels::none);
    set_console_restore_hook(nullptr);
}
