/*
 * Holds the one shared set of limits, handed out by reference.
 */
#include "timing.h"

namespace {
TimeLimits limits;
}

const TimeLimits& time_limits()
{
    return limits;
}

void set_time_limits(const TimeLimits& new_limits)
{
    limits = new_limits;
}
