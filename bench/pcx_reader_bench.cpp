// How long reading a picture takes: the demo scene, and the worst a hostile
// header can ask for (480 rows of 65535 bytes, all past the end of the file).
#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void read_picture(benchmark::State& state, const std::string& name)
{
    allocate_depth_map();
    for (auto _ : state) {
        read_pcx_depth(name);
        benchmark::DoNotOptimize(depth_map[0][0]);
    }
    release_depth_map();
}

void demo_scene(benchmark::State& state)
{
    read_picture(state, TAVELIN_SOURCE_DIR "/examples/scene.pcx");
}
BENCHMARK(demo_scene)->Unit(benchmark::kMillisecond);

void tallest_widest_rows_past_the_end(benchmark::State& state)
{
    std::string name = "/tmp/tavelin-bench-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Height 65535, row length 65535, then nothing but the trailer.
    unsigned char file[128 + 769] = {10, 5, 1, 8};
    file[10] = file[11] = 0xFE;
    file[66] = file[67] = 0xFF;
    file[128] = 12;
    bool written = write(fd, file, sizeof file) == static_cast<ssize_t>(sizeof file);
    close(fd);
    if (written) {
        read_picture(state, name);
    } else {
        state.SkipWithError("cannot write the picture");
    }
    std::remove(name.c_str());
}
BENCHMARK(tallest_widest_rows_past_the_end)->Unit(benchmark::kMillisecond);

} // namespace
