/*
 * Decides what a key press in the viewer means and builds the text the user reads about the
 * picture. Most text functions return only a reason, without prefix or line break, which fits the
 * why of message_line; too_small_line returns a finished line. A finished line can go straight to
 * say_on_standard_error, the one function here with an effect outside its return value. No state
 * is kept between calls.
 */
#include "viewer_rules.h"

#include "picture_layout.h"
#include "printable.h"

#include <array>
#include <cstdio>
#include <utility>

std::optional<ModifierKey> modifier_named(std::string_view browser_key)
{
    // Names match exactly, case included; a name not listed gives nullopt, so that key counts as
    // an ordinary one.
    static constexpr std::array<std::pair<std::string_view, ModifierKey>, 10> NAMES{{
        {"Shift", ModifierKey::shift},
        {"Control", ModifierKey::control},
        {"Alt", ModifierKey::alt},
        {"Meta", ModifierKey::system},
        {"OS", ModifierKey::system}, // older Firefox's name for it
        {"AltGraph", ModifierKey::alt_graph},
        {"CapsLock", ModifierKey::caps_lock},
        {"NumLock", ModifierKey::num_lock},
        {"ScrollLock", ModifierKey::scroll_lock},
        {"Fn", ModifierKey::function},
    }};
    for (const auto& [name, modifier] : NAMES) {
        if (name == browser_key) {
            return modifier;
        }
    }
    return std::nullopt;
}

KeyMeaning meaning_of_key_down(const KeyDown& key, bool interrupt_key_on)
{
    // Pressing Ctrl-C goes down as two keys: Control alone stops here, then C arrives with control
    // set. Shift is not recorded in KeyDown, so it makes no difference.
    if (key.modifier) {
        return KeyMeaning::nothing;
    }
    const bool ctrl_c = key.letter_c && key.control && !key.alt && !key.system;
    return ctrl_c && interrupt_key_on ? KeyMeaning::interrupt : KeyMeaning::key;
}

std::string message_line(std::string_view lead, std::string_view why)
{
    // Only why goes through printable and its cap; lead is copied as it is.
    return "tavelin: " + std::string(lead) + printable(why, LINE_TEXT_CAP) + "\n";
}

void say_on_standard_error(const std::string& line)
{
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string seconds_text(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        // The padding to three digits keeps the place value: 1050 ms gives ".050", then ".05", so
        // "1.05 seconds". The remainder is not zero here, so a digit always stays after the point.
        std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
        std::string digits = fraction;
        digits.erase(digits.find_last_not_of('0') + 1);
        text += digits;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

std::string no_answer_within(std::chrono::milliseconds limit)
{
    return "the display did not answer within " + seconds_text(limit);
}

std::string last_line_of(const std::string& text)
{
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return "";
    }
    std::size_t start = 0;
    // Walks back from the last line while it begins with a blank. For "noise\nXIO: fatal\n  after
    // 208\n" it steps over the indented line and stops at "XIO", giving "XIO: fatal after 208".
    for (std::size_t look = end;;) {
        std::size_t line_break = text.find_last_of("\r\n", look);
        start = line_break == std::string::npos ? 0 : line_break + 1;
        const bool continued = text[start] == ' ' || text[start] == '\t';
        if (!continued || line_break == std::string::npos) {
            break;
        }
        // Skips the whole run of line breaks, so CR LF or empty lines do not part a continuation
        // from its message.
        look = text.find_last_not_of("\r\n", line_break);
        if (look == std::string::npos) {
            break;
        }
    }
    std::string message;
    bool blank = false;
    for (std::size_t i = start; i <= end; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A blank is only noted here and written before the next visible character, so runs
            // shrink to one space and none leads.
            blank = !message.empty();
            continue;
        }
        if (blank) {
            message += ' ';
            blank = false;
        }
        message += c;
    }
    return message;
}

std::string with_last_words(const std::string& how_it_ended, const std::string& printed)
{
    const std::string said = last_line_of(printed);
    return said.empty() ? how_it_ended : how_it_ended + "; its last words: " + said;
}

std::string missing_module(const std::vector<std::string>& looked_in)
{
    std::string why = "its display module is missing: looked for";
    for (std::size_t i = 0; i < looked_in.size(); ++i) {
        // Three places read "a, b and c".
        why += (i == 0 ? " " : i + 1 == looked_in.size() ? " and " : ", ") + looked_in[i];
    }
    return why;
}

std::string too_small_line(int picture_width, int picture_height, int display_width, int display_height)
{
    return "tavelin: the picture needs a display of at least " + std::to_string(picture_width) + " x " +
           std::to_string(picture_height) + " pixels; this one is " + std::to_string(display_width) + " x " +
           std::to_string(display_height) + ", so the picture's edges are not shown\n";
}
