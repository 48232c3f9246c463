// Reads a PNG file as depths, the way a run does (the file's bytes in
// memory, decoded, fitted to 640 x 480), a number of times, and prints the
// fastest time in milliseconds. bench/png_read runs it side by side with
// Pillow.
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
    double best = 1e9;
    std::vector<std::uint8_t> depths(640 * 480);
    for (int round = 0; round < std::atoi(argv[2]); ++round) {
        const auto start = std::chrono::steady_clock::now();
        GreyPicture picture;
        const std::string problem = decode_png_depths(bytes.data(), bytes.size(), picture);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        fit_grey_picture(picture.pixels.data(), picture.width, picture.height, depths.data(), 640, 480);
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.2f\n", best);
    return 0;
}
