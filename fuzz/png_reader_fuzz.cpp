// Feeds arbitrary bytes to the PNG depth decoder, as the whole of a file in
// memory, and fits what it decodes to a small picture. Besides crashing, it
// fails when a refusal is not one line, when a decoded picture is larger
// than the decoder may read or its pixels do not fill it, or when a file
// without the signature is not refused as such.
#include "imagefiles/png_files.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GreyPicture picture;
    const std::string problem = decode_png_depths(data, size, picture);
    if (!has_png_signature(data, size) && problem != "not a PNG file") {
        __builtin_trap();
    }
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos) {
            __builtin_trap();
        }
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 ||
        std::uint64_t{picture.width} * picture.height > PNG_MAX_PIXELS ||
        picture.pixels.size() != picture.width * picture.height) {
        __builtin_trap();
    }
    std::vector<std::uint8_t> fitted(16 * 12);
    fit_grey_picture(picture.pixels.data(), picture.width, picture.height, fitted.data(), 16, 12);
    return 0;
}
