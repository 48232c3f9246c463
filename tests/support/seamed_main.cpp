// Test build of the program: the clock and the depth map allocation can be
// fixed from the environment, so whole runs are reproducible and the memory
// failure can be reached without exhausting the machine. A signal can be
// sent at the worst moment of a save, and the temporary file given a name
// from the start as where the file system has no unnamed files.
#include "driver/run.h"
#include "imagefiles/safe_output.h"
#include "platform/clock.h"
#include "platform/timing.h"
#include "stereo/picture_buffers.h"
#ifdef _WIN32
#include "windows/console_events.h"
#endif

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
std::time_t fixed_time = 0;
long fail_column = -1;
long columns_given = 0;
int signal_in_save = 0;

std::time_t fixed_clock()
{
    return fixed_time;
}

void* failing_allocator(std::size_t bytes)
{
    return columns_given++ == fail_column ? nullptr : std::malloc(bytes);
}

void raise_signal_in_save()
{
#ifdef _WIN32
    raise_console_event(signal_in_save);
#else
    std::raise(signal_in_save);
#endif
}

// TAVELIN_TEST_<NAME>_MS sets one time limit, in milliseconds.
void take_time_limits_from_environment()
{
    TimeLimits limits = time_limits();
    const struct {
        const char* name;
        std::chrono::milliseconds* limit;
    } names[] = {{"KEY_TAIL", &limits.key_tail},         {"FIRST_ANSWER", &limits.first_answer},
                 {"ANSWER_PIECE", &limits.answer_piece}, {"ANSWER_TOTAL", &limits.answer_total},
                 {"WINDOW_OPEN", &limits.window_open},   {"WINDOW_CLOSE", &limits.window_close},
                 {"HELD_FILE", &limits.held_file}};
    for (const auto& entry : names) {
        const std::string variable = std::string("TAVELIN_TEST_") + entry.name + "_MS";
        if (const char* text = std::getenv(variable.c_str())) {
            *entry.limit = std::chrono::milliseconds(std::atol(text));
        }
    }
    set_time_limits(limits);
}
} // namespace

int main(int argc, char** argv)
{
    if (const char* time_text = std::getenv("TAVELIN_TEST_TIME")) {
        fixed_time = static_cast<std::time_t>(std::atoll(time_text));
        set_clock_source(fixed_clock);
    }
    if (const char* column_text = std::getenv("TAVELIN_TEST_FAIL_COLUMN")) {
        fail_column = std::atol(column_text);
        set_column_allocator(failing_allocator);
    }
    if (const char* signal_text = std::getenv("TAVELIN_TEST_SIGNAL_IN_SAVE")) {
        signal_in_save = std::atoi(signal_text); // on Windows, a console event: see console_events.h
        set_before_replacing_hook(raise_signal_in_save);
    }
    if (std::getenv("TAVELIN_TEST_NAMED_TEMPORARY") != nullptr) {
        set_unnamed_temporary_files(false);
    }
    take_time_limits_from_environment();
    return tavelin_main(argc, argv);
}
