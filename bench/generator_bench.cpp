// Speed of the stereogram generator against a plain floating-point version
// of the same algorithm, on three 640 x 480 scenes. Before timing, each scene
// is checked: both versions must make the same links in every row.
#include "stereo/picture_buffers.h"
#include "stereo/random_source.h"
#include "stereo/stereogram.h"
#include "support/reference_stereogram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// A 3840 x 2160 picture of a sphere on a sloped floor, with the classic
// choices or oversampled, in one thread or in as many as pay.
void large(benchmark::State& state)
{
    StereoSettings settings;
    settings.width = 3840;
    settings.height = 2160;
    settings.oversample = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> depths(static_cast<std::size_t>(settings.width) * settings.height);
    for (int y = 0; y < settings.height; ++y) {
        for (int x = 0; x < settings.width; ++x) {
            double dx = x - 1900.0, dy = y - 1080.0, r2 = 900.0 * 900.0 - dx * dx - dy * dy;
            int floor = 60 * y / settings.height;
            depths[static_cast<std::size_t>(y) * settings.width + x] =
                static_cast<std::uint8_t>(r2 > 0 ? std::max<int>(floor, static_cast<int>(std::sqrt(r2) * 255.0 / 900.0)) : floor);
        }
    }
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(settings.width / 8) * settings.height);
    std::vector<std::uint8_t> grey(settings.oversample > 1 ? depths.size() : 0);
    StereoTarget target;
    target.bits = bits.data();
    target.bits_stride = static_cast<std::size_t>(settings.width / 8);
    target.grey = grey.empty() ? nullptr : grey.data();
    target.grey_stride = static_cast<std::size_t>(settings.width);
    target.threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        seed_random_source(1);
        make_stereogram(settings, DepthSource{nullptr, depths.data(), static_cast<std::size_t>(settings.width)}, target);
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * settings.width * settings.height,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Interleaved so that both sides of a scene see the same machine state.
BENCHMARK(generator)->Arg(FLAT)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(FLAT)->Unit(benchmark::kMillisecond);
BENCHMARK(generator)->Arg(SMOOTH)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(SMOOTH)->Unit(benchmark::kMillisecond);
BENCHMARK(generator)->Arg(BUSY)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Arg(BUSY)->Unit(benchmark::kMillisecond);
// Oversampling 1 or 4, in 1 thread or 0 (as many as pay).
BENCHMARK(large)->Args({1, 1})->Args({1, 0})->Args({4, 1})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
