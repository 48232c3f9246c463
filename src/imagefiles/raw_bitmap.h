// The .srd file: the 38400 bitmap bytes exactly as they lie in memory.
#pragma once

#include <string>

// Turns name into the .srd name (make_srd_name) and saves mono_bitmap there,
// safely (save_output_file): a failure is reported and leaves no partial file.
void write_raw_bitmap(std::string& name);
