// Test build of the program: the clock and the depth map allocation can be
// fixed from the environment, so whole runs are reproducible and the memory
// failure can be reached without exhausting the machine.
#include "driver/run.h"
#include "platform/clock.h"
#include "stereo/picture_buffers.h"

#include <cstdlib>
#include <ctime>

namespace {
std::time_t fixed_time = 0;
long fail_column = -1;
long columns_given = 0;

std::time_t fixed_clock()
{
    return fixed_time;
}

void* failing_allocator(std::size_t bytes)
{
    return columns_given++ == fail_column ? nullptr : std::malloc(bytes);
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
    return tavelin_main(argc, argv);
}
