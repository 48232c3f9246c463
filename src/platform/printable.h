// Text that goes to the user's terminal from outside the program (a file
// name, a library's or the system's words) goes only as one line of
// printable ASCII: an escape sequence, a line break or a C1 control such as
// 0x9B (CSI) must neither act on the terminal nor split the line. Every
// other byte is written \xHH, and a backslash \\, so the original bytes can
// always be told from the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most max_bytes of the text are shown; "..." stands for the rest.
inline std::string printable(std::string_view text, std::size_t max_bytes = std::string_view::npos)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(text.size() < max_bytes ? text.size() : max_bytes);
    std::size_t taken = 0;
    for (unsigned char c : text) {
        if (taken++ == max_bytes) {
            line += "...";
            break;
        }
        if (c == '\\') {
            line += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            line += "\\x";
            line += HEX[c >> 4];
            line += HEX[c & 0xF];
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

// A file's name. On Windows the backslash separates folders and can be no
// part of a name, so there it is shown as typed: a path reads as the user
// wrote it.
inline std::string printable_file_name(std::string_view name)
{
#ifdef _WIN32
    std::string shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = name.find('\\', start);
        shown += printable(name.substr(start, separator - start));
        if (separator == std::string_view::npos) {
            return shown;
        }
        shown += '\\';
        start = separator + 1;
    }
#else
    return printable(name);
#endif
}
