/*
 * Changes the caller's name to its .srd form first, then saves the raw bytes under it.
 */
#include "raw_bitmap.h"

#include "file_names.h"
#include "safe_output.h"
#include "stereo/picture_buffers.h"

void write_raw_bitmap(std::string& name)
{
    make_srd_name(name);
    save_output_file(name, [](std::FILE* stream) { std::fwrite(mono_bitmap, 1, BITMAP_BYTES, stream); });
}

void write_raw_bitmap(std::string& name, const std::uint8_t* bytes, std::size_t size)
{
    make_srd_name(name);
    // Keeps no position between calls, so a repeated call writes the same bytes.
    save_output_file(name, [&](std::FILE* stream) { std::fwrite(bytes, 1, size, stream); });
}
