// The one escaper for text from outside the program: every byte value, alone
// and in company, and the cap on a line's length.
#include "platform/printable.h"
#include "imagefiles/problems.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Reads the escaped form back: \\ and \xHH, nothing else.
std::string unescape(const std::string& line)
{
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
        } else if (line.at(i + 1) == '\\') {
            text += '\\';
            ++i;
        } else {
            EXPECT_EQ(line.at(i + 1), 'x') << line;
            text += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return text;
}

TEST(Printable, EveryByteValue)
{
    // Each kind of byte, written out: controls, the edges of printable
    // ASCII, the backslash, DEL, C1 controls and bytes of UTF-8.
    const std::pair<int, const char*> written_out[] = {
        {0x00, "\\x00"}, {0x07, "\\x07"}, {0x0A, "\\x0A"}, {0x1B, "\\x1B"}, {0x1F, "\\x1F"},
        {0x20, " "},      {'A', "A"},      {'\\', "\\\\"}, {'~', "~"},      {0x7F, "\\x7F"},
        {0x80, "\\x80"}, {0x9B, "\\x9B"}, {0xC3, "\\xC3"}, {0xFF, "\\xFF"},
    };
    for (const auto& [value, line] : written_out) {
        EXPECT_EQ(printable(std::string(1, static_cast<char>(value))), line) << value;
    }
    std::string all;
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const std::string byte(1, static_cast<char>(value));
        all += byte;
        const std::string line = printable(byte);
        EXPECT_EQ(unescape(line), byte);
        // Printable ASCII reads as itself; everything else is an escape.
        const bool itself = value >= 0x20 && value < 0x7F && value != '\\';
        EXPECT_EQ(line == byte, itself) << line;
        // File names in error lines and the window's line are escaped alike,
        // but for the folder separator of Windows.
        EXPECT_EQ(printable_name(byte), value == '\\' ? printable_file_name(byte) : line);
    }
    const std::string line = printable(all);
    for (unsigned char c : line) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " reaches the terminal";
    }
    EXPECT_EQ(unescape(line), all);
}

TEST(Printable, ForgedEscapesAndUtf8CannotPassForOthers)
{
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"plain name.pcx", "plain name.pcx"},
        {"a\\x1B", "a\\\\x1B"}, // typed out, not an escape: told apart from one
        {"\x1b[2J\x1b]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
        {"line one\nline two\r\t", "line one\\x0Aline two\\x0D\\x09"},
        {"caf\xc3\xa9 \x9b" "31m", "caf\\xC3\\xA9 \\x9B31m"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable(c.text), c.line);
        EXPECT_EQ(unescape(c.line), c.text);
    }
}

TEST(Printable, LongTextIsCutWithoutSplittingAnEscape)
{
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string line;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"abcde\x9b", 6, "abcde\\x9B"},
        {"abcde\x9bg", 6, "abcde\\x9B..."},
        {"abcdef", 0, "..."},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(printable(c.text, c.max_bytes), c.line);
    }
}

// On Windows a name's backslashes separate its folders and read as typed;
// elsewhere a backslash is a byte of the name, doubled like any escape.
TEST(Printable, FileNamesKeepTheirFolderSeparators)
{
#ifdef _WIN32
    const std::string separators = "sub\\com7.pcx";
    const std::string device = "\\\\.\\COM7";
#else
    const std::string separators = "sub\\\\com7.pcx";
    const std::string device = "\\\\\\\\.\\\\COM7";
#endif
    EXPECT_EQ(printable_file_name("sub\\com7.pcx"), separators);
    EXPECT_EQ(printable_file_name("\\\\.\\COM7"), device);
    EXPECT_EQ(printable_file_name("a\\\x1b[2J"), printable_file_name("a\\") + "\\x1B[2J");
}

} // namespace
