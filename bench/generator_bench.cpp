// Speed of the stereogram generator against a plain floating-point version
// of the same algorithm, on three 640 x 480 scenes. Before timing, each scene
// is checked: both versions must make the same links in every row.
#include "stereo/picture_buffers.h"
#include "stereo/random_source.h"
#include "stereo/stereogram.h"
#include "support/reference_stereogram.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

enum Scene { FLAT, SMOOTH, BUSY };

void make_scene(Scene scene)
{
    for (auto& column : depth_map) {
        if (column == nullptr) {
            column = static_cast<std::uint8_t*>(std::malloc(SCREEN_HEIGHT));
        }
    }
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> any_depth(0, 255);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            int depth = 0;
            if (scene == SMOOTH) {
                // A sphere of radius 180 standing on the background.
                double dx = x - 320.0, dy = y - 240.0, r2 = 180.0 * 180.0 - dx * dx - dy * dy;
                depth = r2 > 0 ? static_cast<int>(std::sqrt(r2) * 255.0 / 180.0) : 0;
            } else if (scene == BUSY) {
                depth = any_depth(random);
            }
            depth_map[x][y] = static_cast<std::uint8_t>(depth);
        }
    }
}

bool same_links()
{
    std::int16_t ours[SCREEN_WIDTH], theirs[SCREEN_WIDTH];
    for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        link_row(y, ours);
        reference_link_row(y, theirs);
        if (std::memcmp(ours, theirs, sizeof ours) != 0) {
            return false;
        }
    }
    return true;
}

void generator(benchmark::State& state)
{
    make_scene(static_cast<Scene>(state.range(0)));
    if (!same_links()) {
        state.SkipWithError("the generator and the reference disagree on the links");
        return;
    }
    // The progress dots go to a null stream so only the work is timed.
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
        seed_random_source(1);
        generate_stereogram();
        benchmark::DoNotOptimize(mono_bitmap);
    }
    std::fclose(stdout);
    stdout = saved;
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * SCREEN_WIDTH * SCREEN_HEIGHT,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void reference(benchmark::State& state)
{
    make_scene(static_cast<Scene>(state.range(0)));
    std::vector<std::uint8_t> bitmap(BITMAP_BYTES);
    for (auto _ : state) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        seed_random_source(1);
        reference_generate(bitmap.data());
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * SCREEN_WIDTH * SCREEN_HEIGHT,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Interleaved so that both sides of a scene see the same machine state.
BENCHMARK(generator)->Arg(FLAT)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(FLAT)->Unit(benchmark::kMillisecond);
BENCHMARK(generator)->Arg(SMOOTH)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(SMOOTH)->Unit(benchmark::kMillisecond);
BENCHMARK(generator)->Arg(BUSY)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(BUSY)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
