// A display module that misbehaves as the window tests ask, built with the
// tests only. By default it crashes as it opens, after printing what a
// failing library might: kilobytes of noise, then one last message that says
// why, with an escape sequence, a line break, an indented second line and
// bytes above 0x7F (0x9B is CSI to some terminals). Only that last message
// may reach the user, and only as printable text.
// TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS=n: it opens after n ms instead, showing
// nothing, on a display of TAVELIN_TEST_DISPLAY_SIZE ("<width>x<height>",
// 800x600 if unset).
// TAVELIN_TEST_DISPLAY_LOADS_AFTER_MS=n: loading it takes n ms, as SDL and
// its libraries can on a busy machine.
// TAVELIN_TEST_DISPLAY_CLOSES_AFTER_MS=n: closing takes n ms.
// TAVELIN_TEST_DISPLAY_CRASHES_AT_CLOSE=1: it crashes as the window closes.
// TAVELIN_TEST_DISPLAY_LOOKS_LOG=path: each look at the window appends the
// time of the steady clock in milliseconds, one line each.
#include "platform/posix/sdl_display.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
int width = 800;
int height = 600;

void sleep_as_told(const char* variable)
{
    if (const char* delay = std::getenv(variable)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    }
}

[[maybe_unused]] const bool slow_to_load = [] {
    sleep_as_told("TAVELIN_TEST_DISPLAY_LOADS_AFTER_MS");
    return true;
}();
} // namespace

extern "C" int tavelin_display_open(char*, std::size_t)
{
    if (const char* delay = std::getenv("TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
        if (const char* size = std::getenv("TAVELIN_TEST_DISPLAY_SIZE")) {
            std::sscanf(size, "%dx%d", &width, &height);
        }
        return 0;
    }
    std::fputs("driver: first words, long before the cause\n", stderr);
    for (int i = 0; i < 200; ++i) {
        std::fprintf(stderr, "driver: noise line %d of a library that says too much\n", i);
    }
    std::fputs("driver: \x1b[2J\x1b[31mgave up \x9b" "6n\xff\r\n    as it opened\n\n", stderr);
    std::fflush(stderr);
    std::raise(SIGSEGV);
    return -1;
}

extern "C" void tavelin_display_size(int* w, int* h)
{
    *w = width;
    *h = height;
}

extern "C" void tavelin_display_present(const std::uint8_t*, const ShownPicture*) {}

extern "C" int tavelin_display_poll()
{
    if (const char* log = std::getenv("TAVELIN_TEST_DISPLAY_LOOKS_LOG")) {
        if (std::FILE* out = std::fopen(log, "a")) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(out, "%lld\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
            std::fclose(out);
        }
    }
    return TAVELIN_DISPLAY_NOTHING;
}

extern "C" void tavelin_display_close()
{
    sleep_as_told("TAVELIN_TEST_DISPLAY_CLOSES_AFTER_MS");
    if (std::getenv("TAVELIN_TEST_DISPLAY_CRASHES_AT_CLOSE") != nullptr) {
        std::raise(SIGSEGV);
    }
}
