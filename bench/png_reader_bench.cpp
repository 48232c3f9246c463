// Reads a PNG file as depths, the way a run does (the file's bytes in
// memory, decoded, fitted to 640 x 480), a number of times, and prints the
// fastest decode and the fastest decode and fit, in milliseconds.
// bench/png_read runs it side by side with Pillow.
#include "imagefiles/png_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: png_reader_bench FILE ROUNDS\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    double best_decode = 1e9;
    double best_read = 1e9;
    std::vector<std::uint8_t> depths(640 * 480);
    for (int round = 0; round < std::atoi(argv[2]); ++round) {
        using steady = std::chrono::steady_clock;
        const auto start = steady::now();
        GreyPicture picture;
        const std::string problem = decode_png_depths(bytes.data(), bytes.size(), picture);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        const auto decoded = steady::now();
        fit_grey_picture(picture.pixels.data(), picture.width, picture.height, depths.data(), 640, 480);
        const auto fitted = steady::now();
        best_decode = std::min(best_decode, std::chrono::duration<double, std::milli>(decoded - start).count());
        best_read = std::min(best_read, std::chrono::duration<double, std::milli>(fitted - start).count());
    }
    std::printf("%.2f %.2f\n", best_decode, best_read);
    return 0;
}
