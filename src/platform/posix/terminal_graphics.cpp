#include "terminal_graphics.h"

#include "console_internal.h"
#include "terminal_image.h"
#include "terminal_input.h"
#include "timing.h"
#include "viewer_rules.h"

#include <algorithm>
#include <cerrno>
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

// The kitty query (a 1 x 1 image that is checked, not kept) goes first, then
// the text area's size in pixels: every terminal answers the device
// attributes request, so that answer marks the end of whatever else is
// coming. The carriage return and line erase remove the queries' text from
// terminals that print what they do not understand.
constexpr std::string_view SIZE_QUERY = "\x1b[14t\x1b[c";
constexpr std::string_view ERASE_QUERIES = "\r\x1b[2K";
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l";
constexpr char CLEAR[] = "\x1b[H\x1b[2J";
constexpr char STRING_END[] = "\x1b\\";
constexpr char LEAVE_SCREEN[] = "\x1b[?1049l\x1b[?25h";

enum class TerminalPixels { none, sixel, kitty };

// Deletes the picture with its data; made before the picture is shown, as
// the signal handlers that send it may not allocate.
char kitty_delete_command[64];
std::size_t kitty_delete_size = 0;

// The protocol while the picture is open, and whether our alternate screen is
// on the terminal now: a stop gives the terminal back to the shell, and
// continuing brings the screen back.
volatile std::sig_atomic_t open_protocol = static_cast<int>(TerminalPixels::none);
volatile std::sig_atomic_t on_screen = 0;
// A string (sixel data, a kitty command) has been begun and not ended: a
// signal or a failure in the middle of it must end it before anything else.
volatile std::sig_atomic_t string_open = 0;

// The text area's size in pixels and in cells (0 when unknown).
int area_width = 0;
int area_height = 0;
int area_columns = 0;
int area_rows = 0;
// The size of the last text area the picture was cropped to, to be told
// once the terminal has its text back (0 when it was not cropped).
int cropped_width = 0;
int cropped_height = 0;
int shown_width = 0;
int shown_height = 0;

// The one buffer the picture goes through, a band at a time.
char band[TERMINAL_IMAGE_BAND_BYTES];

// The cursor's move to where the picture starts.
constexpr std::size_t CURSOR_MOVE_BYTES = 32;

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
// first; a terminator outside a string is an error to some terminals.
void leave_picture()
{
    int saved_errno = errno;
    if (on_screen) {
        if (string_open) {
            write_raw(STRING_END, sizeof STRING_END - 1);
            string_open = 0;
        }
        if (open_protocol == static_cast<int>(TerminalPixels::kitty)) {
            write_raw(kitty_delete_command, kitty_delete_size);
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
                poll(&fd, 1, static_cast<int>(look_every::terminal_room.count()));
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
// the limits; keys typed meanwhile, and those read before, are set aside
// whole. Answers that come after that are still answers to the key wait.
AnswerReader ask_terminal(std::string_view questions)
{
    std::fflush(stdout);
    expect_late_answers(true);
    write_raw(questions.data(), questions.size());
    StandardInput input(PendingInput::taken_by_caller);
    AnswerReader reader = read_answers(input, time_limits(), take_pending_input());
    set_aside_keys(reader.take_key_presses());
    expect_late_answers(!reader.complete());
    return reader;
}

// The text area's size in pixels: from the kernel where the terminal told
// it, else from the terminal's own answer.
void learn_area_size(const AnswerReader* answers)
{
    winsize size{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    area_columns = known ? size.ws_col : 0;
    area_rows = known ? size.ws_row : 0;
    if (known && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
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

// GNU screen shows what it does not pass on, the kitty query among them, as
// the window's title; it answers the device attributes request itself, with
// no pixels. So nothing is asked inside it.
bool inside_gnu_screen()
{
    const char* sty = std::getenv("STY");
    return sty != nullptr && *sty != '\0';
}

// TERM=dumb says the terminal answers nothing: asking it would only cost
// the wait for answers and show the questions as text.
bool says_it_cannot_answer()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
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
    say_on_standard_error(message_line(
        STOPPED_SHOWING,
        std::string("writing to the terminal failed (") + (error != 0 ? std::strerror(error) : "interrupted") + ")"));
}

// The cursor at the text cell where the picture's top-left corner goes: the
// layout's place, to the nearest cell up and to the left.
bool move_to(const TerminalPlace& place)
{
    const int column = area_columns > 0 && area_width >= area_columns ? place.left / (area_width / area_columns) : 0;
    const int row = area_rows > 0 && area_height >= area_rows ? place.top / (area_height / area_rows) : 0;
    char move[CURSOR_MOVE_BYTES];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    return write_to_screen(move, std::strlen(move));
}

// False when a write failed (the picture is then given up) or a stop took
// the screen away meanwhile (drawn again on continuing). The picture goes
// by the layout rule: a whole scale, centred, cropped where the text area is
// smaller, the guide squares kept on it.
bool draw_picture(const std::uint8_t* memory, const ShownPicture& picture)
{
    bool kitty = open_protocol == static_cast<int>(TerminalPixels::kitty);
    // After sixel data the cursor goes to the line below the picture: one
    // that reached the last line would scroll up by a line. So the last line
    // is kept for the cursor; a kitty picture leaves it where it is.
    const int height = !kitty && area_rows > 1 && area_height >= area_rows ? area_height - area_height / area_rows
                                                                            : area_height;
    TerminalPlace place;
    const TerminalImage image = terminal_image(memory, picture, area_width, height, place);
    const bool cropped = area_width > 0 && height > 0 && lay_out_picture(picture, area_width, height).too_small;
    cropped_width = cropped ? area_width : 0;
    cropped_height = cropped ? height : 0;
    shown_width = picture.width;
    shown_height = picture.height;
    if (!write_to_screen(CLEAR) || !move_to(place)) {
        return false;
    }
    int bands = kitty ? kitty_bands(image) : sixel_bands(image);
    for (int i = 0; i < bands; ++i) {
        std::size_t size =
            kitty ? encode_kitty_band(image, KITTY_PICTURE_ID, i, band) : encode_sixel_band(image, i, band);
        // Sixel data is one string over all bands; each kitty band is a string.
        string_open = 1;
        if (!write_to_screen(band, size)) {
            return false;
        }
        string_open = !kitty && i < bands - 1;
    }
    return true;
}

void draw_what_fits(const std::uint8_t* memory, const ShownPicture& picture)
{
    if (!on_screen) {
        return;
    }
    std::fflush(stdout);
    if (!draw_picture(memory, picture) && on_screen) { // a real failure, not a stop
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
    if (inside_gnu_screen()) {
        why_not = "this terminal cannot draw pixels (tmux and screen pass none through)";
        return false;
    }
    if (says_it_cannot_answer()) {
        why_not = "this terminal cannot draw pixels";
        return false;
    }
    AnswerReader answers = ask_terminal(kitty_query() + std::string(SIZE_QUERY) + std::string(ERASE_QUERIES));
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
    std::string delete_command = kitty_delete(KITTY_PICTURE_ID);
    kitty_delete_size = std::min(delete_command.size(), sizeof kitty_delete_command);
    std::memcpy(kitty_delete_command, delete_command.data(), kitty_delete_size);
    open_protocol = static_cast<int>(protocol);
    cropped_width = 0;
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

void draw_terminal_graphics(const std::uint8_t* memory, const ShownPicture& picture)
{
    if (terminal_graphics_is_open()) {
        draw_what_fits(memory, picture);
    }
}

void refresh_terminal_graphics(const std::uint8_t* memory, const ShownPicture& picture)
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
    draw_what_fits(memory, picture);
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
    if (cropped_width > 0) {
        say_on_standard_error(too_small_line(shown_width, shown_height, cropped_width, cropped_height));
        cropped_width = 0;
    }
}
