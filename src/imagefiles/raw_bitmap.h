// The .srd file: the 38400 bitmap bytes exactly as they lie in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns name into the .srd name (make_srd_name) and saves mono_bitmap there,
// safely (save_output_file): a failure is reported and leaves no partial file.
void write_raw_bitmap(std::string& name);

// The same for a picture of any size: its bytes as they are, rows of
// (width + 7) / 8 bytes, top row first, no header.
void write_raw_bitmap(std::string& name, const std::uint8_t* bytes, std::size_t size);
