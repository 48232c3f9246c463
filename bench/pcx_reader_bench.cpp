// How long reading a picture takes, from its file and from memory: the demo
// scene, and what hostile headers can ask for. Each hostile case should take
// about as long as the demo scene or less, as the map has 480 rows whatever the
// header says: 65535 rows of 65535 bytes all past the end of the file, and
// 65535 rows of one byte each, all in the file.
#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"
#include "support/pcx_file.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

std::string demo_scene()
{
    std::ifstream in(TAVELIN_SOURCE_DIR "/examples/scene.pcx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string rows_past_the_end()
{
    return pcx_file({.ymax = 65534, .row_length = 65535}, {});
}

std::string one_byte_rows_in_the_file()
{
    return pcx_file({.ymax = 65534, .row_length = 1}, repeat(65535, 0x07));
}

void from_memory(benchmark::State& state, std::string (*make)())
{
    const std::string bytes = make();
    allocate_depth_map();
    for (auto _ : state) {
        decode_pcx_depth(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(depth_map[0][0]);
    }
    release_depth_map();
}

void from_file(benchmark::State& state, std::string (*make)())
{
    std::string name = (std::filesystem::temp_directory_path() / "tavelin-bench-XXXXXX").string();
    int fd = mkstemp(name.data());
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    const std::string bytes = make();
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (written) {
        allocate_depth_map();
        for (auto _ : state) {
            read_pcx_depth(name);
            benchmark::DoNotOptimize(depth_map[0][0]);
        }
        release_depth_map();
    } else {
        state.SkipWithError("cannot write the picture");
    }
    std::remove(name.c_str());
}

BENCHMARK_CAPTURE(from_file, demo_scene, demo_scene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_file, rows_past_the_end, rows_past_the_end)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_file, one_byte_rows_in_the_file, one_byte_rows_in_the_file)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_memory, demo_scene, demo_scene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_memory, rows_past_the_end, rows_past_the_end)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_memory, one_byte_rows_in_the_file, one_byte_rows_in_the_file)->Unit(benchmark::kMillisecond);

} // namespace
