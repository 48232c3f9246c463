// The viewer's rules that the SDL window, the Windows window and the page
// all apply, and the temporary names of a save, each as a table.
#include "platform/save_steps.h"
#include "platform/viewer_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
namespace descriptor {
// On Windows these calls have a leading underscore in io.h; elsewhere the plain POSIX names are
// pulled in, so the test below can write descriptor::dup and the like on both.
inline int dup(int fd)
{
    return _dup(fd);
}
inline int dup2(int from, int to)
{
    // _dup2 returns 0 on success where POSIX dup2 returns the new descriptor, so a caller may only
    // compare the result with -1, as the check below does.
    return _dup2(from, to);
}
inline int close(int fd)
{
    return _close(fd);
}
} // namespace descriptor
#else
#include <unistd.h>
namespace descriptor {
using ::close;
using ::dup;
using ::dup2;
} // namespace descriptor
#endif

using namespace std::chrono_literals;

namespace {

// Three rules meet here: a modifier pressed by itself means nothing, Ctrl-C without Alt or the
// system key is an interrupt while the interrupt key is on, and the rest is an ordinary key. With
// the interrupt key off, Ctrl-C falls back to an ordinary key and no other row changes.
TEST(ViewerRules, WhatAKeyDownInTheWindowMeans)
{
    const auto modifier = [](ModifierKey key) {
        KeyDown down;
        down.modifier = key;
        return down;
    };
    // The modifier field is left at its default here: the key going down is C, and the three flags
    // say what is held along with it.
    const auto c_with = [](bool control, bool alt, bool system) {
        KeyDown down;
        down.letter_c = true;
        down.control = control;
        down.alt = alt;
        down.system = system;
        return down;
    };
    // Both the modifier and the control flag are set, as when Ctrl itself goes down and already
    // counts as held. The expected result is still nothing, so the held flag must not turn it into
    // a key.
    KeyDown control_alone = modifier(ModifierKey::control);
    control_alone.control = true;
    // letter_c stays at its default, which keeps this row apart from Ctrl-C: Ctrl being held is
    // not enough for an interrupt.
    KeyDown letter_x;
    letter_x.control = true;
    const struct {
        const char* description;
        KeyDown key;
        KeyMeaning interrupt_key_on;
        KeyMeaning interrupt_key_off;
    } cases[] = {
        {"a letter", KeyDown{}, KeyMeaning::key, KeyMeaning::key},
        {"Shift alone", modifier(ModifierKey::shift), KeyMeaning::nothing, KeyMeaning::nothing},
        {"Ctrl alone, its own flag held", control_alone, KeyMeaning::nothing, KeyMeaning::nothing},
        {"Alt alone", modifier(ModifierKey::alt), KeyMeaning::nothing, KeyMeaning::nothing},
        {"the system key alone", modifier(ModifierKey::system), KeyMeaning::nothing, KeyMeaning::nothing},
        {"AltGr alone", modifier(ModifierKey::alt_graph), KeyMeaning::nothing, KeyMeaning::nothing},
        {"Caps Lock", modifier(ModifierKey::caps_lock), KeyMeaning::nothing, KeyMeaning::nothing},
        {"Num Lock", modifier(ModifierKey::num_lock), KeyMeaning::nothing, KeyMeaning::nothing},
        {"Scroll Lock", modifier(ModifierKey::scroll_lock), KeyMeaning::nothing, KeyMeaning::nothing},
        {"Fn", modifier(ModifierKey::function), KeyMeaning::nothing, KeyMeaning::nothing},
        {"C", c_with(false, false, false), KeyMeaning::key, KeyMeaning::key},
        {"Ctrl-C", c_with(true, false, false), KeyMeaning::interrupt, KeyMeaning::key},
        {"Ctrl-Alt-C, AltGr-C on Windows", c_with(true, true, false), KeyMeaning::key, KeyMeaning::key},
        {"Ctrl-Super-C", c_with(true, false, true), KeyMeaning::key, KeyMeaning::key},
        {"Alt-C", c_with(false, true, false), KeyMeaning::key, KeyMeaning::key},
        {"Ctrl and another letter", letter_x, KeyMeaning::key, KeyMeaning::key},
    };
    for (const auto& c : cases) {
        // The trace adds the row's description to a failure message, and EXPECT lets the remaining
        // rows run after one fails.
        SCOPED_TRACE(c.description);
        EXPECT_EQ(meaning_of_key_down(c.key, true), c.interrupt_key_on);
        EXPECT_EQ(meaning_of_key_down(c.key, false), c.interrupt_key_off);
    }
}

// The match is on the whole name and minds case: "shift" and "ShiftLeft" give no modifier though
// "Shift" does. "Meta" and "OS" both lead to the system key.
TEST(ViewerRules, TheBrowsersNamesOfModifiers)
{
    const struct {
        const char* name;
        std::optional<ModifierKey> modifier;
    } cases[] = {
        {"Shift", ModifierKey::shift},        {"Control", ModifierKey::control},
        {"Alt", ModifierKey::alt},            {"Meta", ModifierKey::system},
        {"OS", ModifierKey::system},          {"AltGraph", ModifierKey::alt_graph},
        {"CapsLock", ModifierKey::caps_lock}, {"NumLock", ModifierKey::num_lock},
        {"ScrollLock", ModifierKey::scroll_lock}, {"Fn", ModifierKey::function},
        {"a", std::nullopt},                  {"Enter", std::nullopt},
        {"shift", std::nullopt},              {"Escape", std::nullopt},
        {"", std::nullopt},                   {"ShiftLeft", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modifier_named(c.name), c.modifier);
    }
}

TEST(ViewerRules, LinesOnStandardError)
{
    // This is 100 characters over the cap of 600, so the row using it expects 600 characters and
    // then "..."; the row with exactly 600 expects no dots. Control bytes in a reason come out as
    // text, 0x1B as the four characters \x1B, so a message stays on one line and cannot steer the
    // terminal.
    const std::string long_reason(700, 'r');
    const struct {
        const char* description;
        std::string line;
        std::string expected;
    } cases[] = {
        {"plain reason", message_line(COULD_NOT_SHOW, "no display"),
         "tavelin: the picture could not be shown: no display\n"},
        {"escape, line break and a C1 control", message_line(STOPPED_SHOWING, "x11\x1b[2J\nsecond \x9b"),
         "tavelin: the picture stopped being shown: x11\\x1B[2J\\x0Asecond \\x9B\n"},
        {"cut at the cap", message_line(COULD_NOT_SHOW, long_reason),
         "tavelin: the picture could not be shown: " + std::string(600, 'r') + "...\n"},
        {"just at the cap", message_line(COULD_NOT_SHOW, std::string(600, 'r')),
         "tavelin: the picture could not be shown: " + std::string(600, 'r') + "\n"},
        {"the open limit", message_line(COULD_NOT_SHOW, no_answer_within(5000ms)),
         "tavelin: the picture could not be shown: the display did not answer within 5 seconds\n"},
        {"a wide display too low", too_small_line(1024, 400),
         "tavelin: the picture needs a display of at least 640 x 480 pixels; this one is 1024 x 400, "
         "so the picture's edges are not shown\n"},
        {"a narrow display", too_small_line(600, 800),
         "tavelin: the picture needs a display of at least 640 x 480 pixels; this one is 600 x 800, "
         "so the picture's edges are not shown\n"},
        {"one place looked in", missing_module({"/a/m.so"}), "its display module is missing: looked for /a/m.so"},
        {"two places", missing_module({"/a/m.so", "/b/m.so"}),
         "its display module is missing: looked for /a/m.so and /b/m.so"},
        {"three places", missing_module({"/a", "/b", "/c"}), "its display module is missing: looked for /a, /b and /c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.line, c.expected);
    }
}

// Standard output and standard error both into one file, as a terminal or
// `2>&1` has them: the line comes after what the transcript had pending.
TEST(ViewerRules, ALineOnStandardErrorComesAfterThePendingTranscript)
{
    const std::filesystem::path both = std::filesystem::temp_directory_path() / "tavelin-viewer-rules-both";
    // Both streams are emptied while they still lead to the real output, so nothing printed
    // earlier can end up in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The duplicates keep the original outputs open while descriptors 1 and 2 point at the file;
    // without them there would be nothing to restore from.
    const int saved_out = descriptor::dup(1);
    const int saved_err = descriptor::dup(2);
    ASSERT_TRUE(std::freopen(both.string().c_str(), "w", stdout) != nullptr);
    // This relies on the reopened stdout having descriptor 1 again. Descriptor 2 becomes a
    // duplicate of it, so the two share one file position: writes land in the order they are made
    // and neither overwrites the other.
    ASSERT_NE(descriptor::dup2(1, 2), -1);
    std::fputs("Hit any key to continue", stdout); // still in stdout's buffer
    say_on_standard_error(message_line(COULD_NOT_SHOW, "no display"));
    // Whatever stdout still holds must go out while descriptor 1 is the file. Had the call above
    // not flushed stdout first, the pending text would land here, after the message, and the
    // comparison would fail.
    std::fflush(stdout);
    // The stdout stream keeps writing to descriptor 1, so putting the original back under that
    // number is enough for later test output to show up again.
    descriptor::dup2(saved_out, 1);
    descriptor::dup2(saved_err, 2);
    descriptor::close(saved_out);
    descriptor::close(saved_err);
    // Read as text: on Windows standard error is a text stream, which ends
    // its lines with CR LF in the file.
    std::ifstream file(both);
    // Stream buffer iterators keep blanks and line breaks, which a formatted read would skip. The
    // braces matter too: with parentheses this would declare a function.
    const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    file.close();
    std::filesystem::remove(both);
    // The message follows the pending text directly, with no line break put between them.
    EXPECT_EQ(written, "Hit any key to continue"
                       "tavelin: the picture could not be shown: no display\n");
}

// The fraction loses its trailing zeros but keeps its leading ones: 2050 ms is 2 and 050
// thousandths, so "2.05", while 1001 ms stays "1.001". Only exactly 1000 ms takes the singular;
// zero is plural.
TEST(ViewerRules, SecondsText)
{
    const struct {
        std::chrono::milliseconds limit;
        const char* text;
    } cases[] = {
        {5000ms, "5 seconds"}, {1000ms, "1 second"},       {300ms, "0.3 seconds"}, {1500ms, "1.5 seconds"},
        {0ms, "0 seconds"},    {1ms, "0.001 seconds"},     {2050ms, "2.05 seconds"}, {1001ms, "1.001 seconds"},
        {60000ms, "60 seconds"}, {2000ms, "2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(seconds_text(c.limit), c.text);
    }
}

// A line that starts with a blank continues the one before it and is joined to it with one space,
// so "first", " second" and "\tthird" give "first second third". Runs of blanks shrink to one,
// blank lines at the end are passed over, and an indented line with nothing before it stands
// alone.
TEST(ViewerRules, LastWordsOfAProcess)
{
    const struct {
        const char* description;
        std::string printed;
        std::string last_line;
    } cases[] = {
        {"nothing", "", ""},
        {"only blanks", " \n\t\r\n", ""},
        {"one line", "cannot open\n", "cannot open"},
        {"noise first, cause last", "noise 1\nnoise 2\ngave up as it opened\n", "gave up as it opened"},
        {"no line break at the end", "noise\ncause", "cause"},
        {"blank lines after the cause", "noise\ncause\n\n  \n", "cause"},
        {"a continued message, joined",
         "XIO:  fatal IO error 11 on X server \":1\"\n      after 208 requests (208 known processed)\n",
         "XIO: fatal IO error 11 on X server \":1\" after 208 requests (208 known processed)"},
        {"continued over two lines", "noise\nfirst\n second\n\tthird\n", "first second third"},
        {"carriage returns", "noise\r\ncause\r\n", "cause"},
        {"a first line that is continued", " indented only\n", "indented only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(last_line_of(c.printed), c.last_line);
    }
    EXPECT_EQ(with_last_words("the window's process ended with status 1", "noise\ncause\n"),
              "the window's process ended with status 1; its last words: cause");
    // Output with no words in it adds nothing, not even the "its last words" part.
    EXPECT_EQ(with_last_words("the window's process ended with status 1", "\n"),
              "the window's process ended with status 1");
}

// The number is written as six base-62 digits, lowest first, with A as 0, B as 1 and 9 as 61. So
// 62 is digit 0 and then digit 1, "ABAAAA", and 61 times 62 to the fifth sets only the last place.
// The folder goes in front as it stands, its slash included; an empty one adds nothing.
TEST(TemporaryNames, NamedInTheOutputsFolder)
{
    const struct {
        const char* folder;
        // 64 bits are needed: the last row's value is about 55.9 billion, beyond what 32 bits
        // hold.
        std::uint64_t random;
        const char* name;
    } cases[] = {
        {"", 0, ".tavelin-AAAAAA"},
        {"out/", 1, "out/.tavelin-BAAAAA"},
        {"/", 61, "/.tavelin-9AAAAA"},
        {"a b/", 62, "a b/.tavelin-ABAAAA"},
        {"", 62ULL * 62 * 62 * 62 * 62 * 61, ".tavelin-AAAAA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(temporary_name(c.folder, c.random), c.name);
    }
}

// Only a taken name leads to another try; success or any other failure ends the loop at once and
// is returned as it is. After 100 taken names the outcome is taken.
TEST(TemporaryNames, TakenNamesAreTriedAgainAHundredTimesInAll)
{
    const struct {
        const char* description;
        int taken_before;     // this many names are taken first
        NameTry then;         // and then this
        NameTry outcome;
        int tries;
    } cases[] = {
        {"the first name is free", 0, NameTry::made, NameTry::made, 1},
        {"a few taken", 3, NameTry::made, NameTry::made, 4},
        {"free at the last try", 99, NameTry::made, NameTry::made, 100},
        {"every name taken", 100, NameTry::made, NameTry::taken, 100},
        {"another failure ends the tries", 2, NameTry::failed, NameTry::failed, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<std::string> names;
        const NameTry outcome = create_with_temporary_name("out/", [&](const std::string& name) {
            names.push_back(name);
            // The name is recorded first, so the size is the number of this try, counted from 1.
            // With taken_before at 3, tries 1 to 3 report taken and the 4th gives the row's
            // outcome; with 100, that outcome is never reached.
            return static_cast<int>(names.size()) <= c.taken_before ? NameTry::taken : c.then;
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(static_cast<int>(names.size()), c.tries);
        // Each a fresh name of the form, not the same one again.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        for (const std::string& name : names) {
            // An ASSERT, because the search below starts at position 13 and would find nothing
            // wrong with a name that ends there or earlier.
            ASSERT_EQ(name.size(), std::string("out/.tavelin-XXXXXX").size()) << name;
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix check.
            EXPECT_EQ(name.rfind("out/.tavelin-", 0), 0U) << name;
            // The prefix is 13 characters long, so this looks at the six random ones alone.
            EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 13),
                      std::string::npos)
                << name;
        }
    }
}

TEST(TemporaryNames, FailureTexts)
{
    EXPECT_EQ(failure_text(0), "write error");
    // The system's wording differs between platforms, so the expected text is asked of strerror
    // and not spelled out. An error number of 0 carries no cause and gets a fixed text instead.
    EXPECT_EQ(failure_text(ENOSPC), std::strerror(ENOSPC));
}

} // namespace
