// The system's own words for a Win32 error code, as one line.
#pragma once

#include <string>

#include <windows.h>

inline std::string system_text(DWORD error)
{
    // A call that failed without setting an error: the system's words for 0
    // would be "Success" (Wine) or "The operation completed successfully".
    if (error == 0) {
        return "the system gave no reason";
    }
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}
