/*
 * Asks the installed source for the time, or the system without one.
 */
#include "clock.h"

namespace {
ClockSource clock_source = nullptr;
}

std::time_t current_time()
{
    return clock_source ? clock_source() : std::time(nullptr);
}

void set_clock_source(ClockSource source)
{
    clock_source = source;
}
