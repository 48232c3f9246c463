// The calendar clock the run seeds its random dots from, with a seam for tests.
#pragma once

#include <ctime>

std::time_t current_time();

// Tests fix the clock to get reproducible pictures; nullptr restores the real one.
using ClockSource = std::time_t (*)();
void set_clock_source(ClockSource source);
