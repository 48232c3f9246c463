// A display module that crashes as it opens, after printing what a failing
// driver might: text with an escape sequence and a line break, which must
// reach the user only as one printable line. Built with the tests only.
#include "platform/sdl_display.h"

#include <csignal>
#include <cstdio>

extern "C" int tavelin_display_open(char*, std::size_t)
{
    std::fputs("driver: \x1b[2J\x1b[31mgave up\nat line two\n", stderr);
    std::fflush(stderr);
    std::raise(SIGSEGV);
    return -1;
}

extern "C" void tavelin_display_present(const std::uint8_t*) {}

extern "C" int tavelin_display_poll()
{
    return TAVELIN_DISPLAY_NOTHING;
}

extern "C" void tavelin_display_close() {}
