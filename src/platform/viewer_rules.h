// What the viewer does, decided once for the SDL window, the Windows window
// and the page: which keys count, what Ctrl-C in the window means, and the
// lines the user reads on standard error. Pure, but for the one call that
// writes a line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Keys that only change the next key. Pressed alone they are no key press:
// they gave no key code under DOS either.
enum class ModifierKey { shift, control, alt, system, alt_graph, caps_lock, num_lock, scroll_lock, function };

// The page's name for a key (KeyboardEvent.key) as one of them, if it is one.
std::optional<ModifierKey> modifier_named(std::string_view browser_key);

// One key going down in the window.
struct KeyDown {
    std::optional<ModifierKey> modifier; // the key itself is this modifier
    bool letter_c = false;
    // Held with it.
    bool control = false;
    bool alt = false;
    bool system = false; // the Windows, Command or Super key
};

enum class KeyMeaning { nothing, key, interrupt };

// Ctrl-C in the window does what it does typed at the program's terminal or
// console: it interrupts where that key interrupts (interrupt_key_on), and
// is an ordinary key where it is off (stty -isig). With Alt or the system
// key it is some other shortcut, an ordinary key.
KeyMeaning meaning_of_key_down(const KeyDown& key, bool interrupt_key_on);

// The lines on standard error: each starts "tavelin: " and a lead that says
// what happened to the picture, then why, in printable ASCII and no longer
// than LINE_TEXT_CAP bytes of it (the rest "..."): the why comes from SDL, a
// driver or the system, and may hold anything.
inline constexpr std::size_t LINE_TEXT_CAP = 600;
inline constexpr std::string_view COULD_NOT_SHOW = "the picture could not be shown: ";
inline constexpr std::string_view STOPPED_SHOWING = "the picture stopped being shown: ";
std::string message_line(std::string_view lead, std::string_view why);

// Writes a line made above, after whatever the transcript has pending, so
// that the two read in order on a terminal.
void say_on_standard_error(const std::string& line);

// "5 seconds", "0.3 seconds", "1 second".
std::string seconds_text(std::chrono::milliseconds limit);

// The window did not say whether it opened within its limit.
std::string no_answer_within(std::chrono::milliseconds limit);

// The last message in what a process printed: libraries print their noise
// first and the cause last. Lines that begin with blanks continue the one
// before them, as Xlib's "XIO: fatal IO error ... / after 208 requests ..."
// does, and are joined with single spaces.
std::string last_line_of(const std::string& text);

// How a process ended, and then the last line it printed, when it printed any.
std::string with_last_words(const std::string& how_it_ended, const std::string& printed);

// The display module is in none of the places it was looked for.
std::string missing_module(const std::vector<std::string>& looked_in);

// A display smaller than the picture: it is shown pixel for pixel, cropped,
// and this line says so.
std::string too_small_line(int picture_width, int picture_height, int display_width, int display_height);
