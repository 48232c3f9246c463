#include "stereogram.h"

#include "processor.h"
#include "random_source.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

// Where the C++ library has no threads (a page built without them), the
// picture is made in the calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define TAVELIN_THREADS 0
#else
#define TAVELIN_THREADS 1
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace {

// Depth values are taken in steps of 1/255 (well, 0.392156862 %).
double depth_value(int depth)
{
    return depth * 0.392156862 * 0.01;
}

// The separation is rounded half up. For the classic choices the table is
// exact: no value before rounding comes near a half.
int separation_formula(int depth, double eye_separation, double mu)
{
    double mu_z = mu * depth_value(depth);
    return static_cast<int>((1.0 - mu_z) * eye_separation / (2.0 - mu_z) + 0.5);
}

// The hidden-surface test. A pixel of depth d is seen when, at every step t
// of its sight line, both neighbours t pixels away lie strictly below the
// line, whose height is held as a float; the test ends at the step where the
// line reaches the near plane. limit(d, t) is the nearest neighbour byte that
// still lets the pixel be seen at step t (255 from that last step on).
//
// Done in whole numbers where that gives the same outcome for every pair of
// bytes and every step: scaled by K, the line of a pixel of depth d starts at
// K d and rises by rise[d] per step, a neighbour n lets it be seen while
// K n <= K d + rise[d] t, and the line is capped at the near plane, K 255,
// past which every neighbour passes. For the classic choices K = 90 and
// rise[d] = 1530 - d. The outcomes are checked against the float test for
// every byte and step before the whole numbers are used.
struct Plan {
    int width = 0;         // of a computed row: the picture's width x oversample
    int picture_width = 0;
    int height = 0;
    int oversample = 1;
    bool cross_eyed = false;
    std::array<int, 256> separation{};
    std::array<int, 256> half_separation{};
    // The most pixels a link reaches to the left of its pixel, and to the
    // right. Pixels further from the sides skip the test that a link stays
    // in the row; a larger reach would only test more of them.
    int reach_left = 0;
    int reach_right = 0;
    int steps = 1;                       // the most steps any depth's test takes
    std::vector<std::uint8_t> limits;    // limit(d, t) at [(t - 1) * 256 + d]
    std::array<int, 256> steps_of{};     // the step at which the sight line ends
    bool whole_numbers = false;
    bool narrow_lanes = false;           // the whole numbers fit 16 bits
    std::int32_t scale = 0;              // K
    std::int32_t near_plane = 0;         // K 255
    std::array<std::int32_t, 256> rise{};
};

void make_limits(Plan& plan, double eye_separation, double mu)
{
    const double mu_e = mu * eye_separation;
    std::array<double, 256> z{};
    for (int d = 0; d < 256; ++d) {
        z[static_cast<std::size_t>(d)] = depth_value(d);
    }
    plan.steps = 1;
    for (int d = 0; d < 256; ++d) {
        int t = 1;
        while (static_cast<float>((2.0 - mu * z[static_cast<std::size_t>(d)]) * 2.0 * t / mu_e +
                                  z[static_cast<std::size_t>(d)]) < 1.0f) {
            ++t;
        }
        plan.steps_of[static_cast<std::size_t>(d)] = t;
        plan.steps = std::max(plan.steps, t);
    }
    plan.limits.assign(static_cast<std::size_t>(plan.steps) * 256, 255);
    for (int d = 0; d < 256; ++d) {
        double zd = z[static_cast<std::size_t>(d)];
        for (int t = 1; t < plan.steps_of[static_cast<std::size_t>(d)]; ++t) {
            auto zt = static_cast<float>((2.0 - mu * zd) * 2.0 * t / mu_e + zd);
            // The most n with z[n] below the line, z rising with n: from a
            // guess by division, moved on to where the comparisons agree.
            int limit = std::clamp(static_cast<int>(static_cast<double>(zt) / depth_value(1)), 0, 255);
            while (limit < 255 && z[static_cast<std::size_t>(limit + 1)] < static_cast<double>(zt)) {
                ++limit;
            }
            while (limit > 0 && !(z[static_cast<std::size_t>(limit)] < static_cast<double>(zt))) {
                --limit;
            }
            plan.limits[static_cast<std::size_t>(t - 1) * 256 + static_cast<std::size_t>(d)] =
                static_cast<std::uint8_t>(limit);
        }
    }
}

// Whether scale K with its rises gives limit(d, t) for every byte and step.
bool whole_numbers_agree(const Plan& plan, std::int64_t scale, const std::array<std::int32_t, 256>& rise)
{
    for (int d = 0; d < 256; ++d) {
        for (int t = 1; t <= plan.steps; ++t) {
            std::int64_t sight = scale * d + static_cast<std::int64_t>(rise[static_cast<std::size_t>(d)]) * t;
            std::int64_t limit = std::min<std::int64_t>(sight / scale, 255);
            if (limit != plan.limits[static_cast<std::size_t>(t - 1) * 256 + static_cast<std::size_t>(d)]) {
                return false;
            }
        }
    }
    return true;
}

void choose_whole_numbers(Plan& plan, double eye_separation, double mu)
{
    const double mu_e = mu * eye_separation;
    const auto e = static_cast<std::int64_t>(eye_separation);
    // The scales that make the rises whole for mu = 1/3 first, then finer ones.
    const std::int64_t scales[] = {e % 2 == 0 ? e / 2 : e, e, 256, 4096, 65536};
    for (std::int64_t scale : scales) {
        std::array<std::int32_t, 256> rise{};
        bool fits = true;
        for (int d = 0; d < 256; ++d) {
            double r = std::round(static_cast<double>(scale) * 2.0 * (510.0 - mu * d) / mu_e);
            fits = fits && r >= 1.0 && r < 1e8;
            rise[static_cast<std::size_t>(d)] = fits ? static_cast<std::int32_t>(r) : 1;
        }
        if (!fits || scale * 255 + rise[0] > INT32_MAX / 2 || !whole_numbers_agree(plan, scale, rise)) {
            continue;
        }
        plan.whole_numbers = true;
        plan.scale = static_cast<std::int32_t>(scale);
        plan.near_plane = static_cast<std::int32_t>(scale * 255);
        plan.rise = rise;
        plan.narrow_lanes = plan.near_plane + *std::max_element(rise.begin(), rise.end()) <= INT16_MAX;
        return;
    }
}

Plan make_plan(const StereoSettings& settings)
{
    Plan plan;
    plan.oversample = settings.oversample;
    plan.picture_width = settings.width;
    plan.width = settings.width * settings.oversample;
    plan.height = settings.height;
    plan.cross_eyed = settings.cross_eyed;
    // A row made N times wider sees the eyes N times further apart.
    const double eye_separation = static_cast<double>(settings.eye_separation) * settings.oversample;
    const double mu = settings.depth_of_field;
    for (int d = 0; d < 256; ++d) {
        int s = separation_formula(d, eye_separation, mu);
        plan.separation[static_cast<std::size_t>(d)] = s;
        plan.half_separation[static_cast<std::size_t>(d)] = s / 2;
        plan.reach_left = std::max(plan.reach_left, s / 2);
        plan.reach_right = std::max(plan.reach_right, s - s / 2);
    }
    make_limits(plan, eye_separation, mu);
    choose_whole_numbers(plan, eye_separation, mu);
    return plan;
}

const Plan& classic_plan()
{
    static const Plan plan = make_plan(StereoSettings{});
    return plan;
}

// The whole-number test over a stretch of pixels, all steps for every pixel:
// steps past a pixel's last always pass, which keeps the loop free of
// branches. `scaled` holds K times each depth byte, padded on both sides.
template <class Lane>
[[gnu::always_inline]] inline void find_hidden_in_lanes(const Lane* scaled, const std::uint8_t* row, int count,
                                                        const Plan& plan, Lane* hidden)
{
    // A block small enough that its lines of sight and outcomes stay in
    // vector registers through all steps; only the neighbours are loaded.
    constexpr int BLOCK = 128 / static_cast<int>(sizeof(Lane));
    const auto near_plane = static_cast<Lane>(plan.near_plane);
    const int steps = plan.steps;
    const int blocked = count - count % BLOCK;
    for (int first = 0; first < blocked; first += BLOCK) {
        const Lane* at = scaled + first;
        Lane sight[BLOCK];
        Lane rise[BLOCK];
        Lane seen_hidden[BLOCK];
        for (int x = 0; x < BLOCK; ++x) {
            sight[x] = at[x];
            rise[x] = static_cast<Lane>(plan.rise[row[first + x]]);
            seen_hidden[x] = 0;
        }
        for (int t = 1; t <= steps; ++t) {
            for (int x = 0; x < BLOCK; ++x) {
                sight[x] = std::min(static_cast<Lane>(sight[x] + rise[x]), near_plane);
                Lane nearer = std::max(at[x - t], at[x + t]);
                seen_hidden[x] = static_cast<Lane>(seen_hidden[x] | (nearer > sight[x]));
            }
        }
        for (int x = 0; x < BLOCK; ++x) {
            hidden[first + x] = seen_hidden[x];
        }
    }
    // The last pixels, fewer than a block, one step at a time.
    const int n = count - blocked;
    const Lane* at = scaled + blocked;
    Lane sight[BLOCK];
    Lane rise[BLOCK];
    for (int x = 0; x < n; ++x) {
        sight[x] = at[x];
        rise[x] = static_cast<Lane>(plan.rise[row[blocked + x]]);
        hidden[blocked + x] = 0;
    }
    for (int t = 1; t <= steps; ++t) {
        for (int x = 0; x < n; ++x) {
            sight[x] = std::min(static_cast<Lane>(sight[x] + rise[x]), near_plane);
            Lane nearer = std::max(at[x - t], at[x + t]);
            hidden[blocked + x] = static_cast<Lane>(hidden[blocked + x] | (nearer > sight[x]));
        }
    }
}

// The same test for an oversampled row, where each picture pixel's depth
// fills n computed pixels in a run. Within its own run a pixel is never
// hidden, and the line of sight only rises from step to step, so a run of
// neighbours hides a pixel exactly when its nearest pixel does: at m runs to
// the left of the pixel at place p of its run that is the step n m - (n - 1 -
// p), at m runs to the right the step n m - p. That tests each neighbouring
// run once instead of each of its n pixels. `scaled` holds K times each
// picture pixel's depth, padded on both sides with at least `runs` zeros;
// the outcome of computed pixel n i + p goes to hidden[n i + p].
template <class Lane>
[[gnu::always_inline]] inline void find_hidden_in_runs(const Lane* scaled, const std::uint8_t* picture_row,
                                                       int count, int runs, const Plan& plan, Lane* hidden)
{
    constexpr int BLOCK = 64 / static_cast<int>(sizeof(Lane));
    const std::int32_t near_plane = plan.near_plane;
    const int n = plan.oversample;
    auto test = [&](int first, auto block) {
        constexpr int size = decltype(block)::value;
        const Lane* at = scaled + first;
        // Sums are taken in 32 bits and capped before they are narrowed:
        // n steps of a rise may pass what 16 bits hold.
        std::int32_t rise[size];
        std::int32_t run_rise[size];
        for (int i = 0; i < size; ++i) {
            rise[i] = plan.rise[picture_row[first + i]];
            run_rise[i] = rise[i] * n;
        }
        // Place p looks left along the line that place n - 1 - p looks right
        // along, and the other way round: the two share their lines.
        for (int p = 0; p <= n - 1 - p; ++p) {
            const int q = n - 1 - p;
            Lane sight_p[size]; // step n m - q: p's left, q's right
            Lane sight_q[size]; // step n m - p: q's left, p's right
            Lane hidden_p[size];
            Lane hidden_q[size];
            for (int i = 0; i < size; ++i) {
                sight_p[i] = static_cast<Lane>(std::min<std::int32_t>(at[i] + rise[i] * (1 + p), near_plane));
                sight_q[i] = static_cast<Lane>(std::min<std::int32_t>(at[i] + rise[i] * (1 + q), near_plane));
                hidden_p[i] = 0;
                hidden_q[i] = 0;
            }
            for (int m = 1; m <= runs; ++m) {
                for (int i = 0; i < size; ++i) {
                    const Lane left = at[i - m];
                    const Lane right = at[i + m];
                    hidden_p[i] = static_cast<Lane>(hidden_p[i] | (left > sight_p[i]) | (right > sight_q[i]));
                    hidden_q[i] = static_cast<Lane>(hidden_q[i] | (left > sight_q[i]) | (right > sight_p[i]));
                    sight_p[i] = static_cast<Lane>(std::min<std::int32_t>(sight_p[i] + run_rise[i], near_plane));
                    sight_q[i] = static_cast<Lane>(std::min<std::int32_t>(sight_q[i] + run_rise[i], near_plane));
                }
            }
            for (int i = 0; i < size; ++i) {
                hidden[(first + i) * n + p] = hidden_p[i];
                hidden[(first + i) * n + q] = hidden_q[i];
            }
        }
    };
    const int blocked = count - count % BLOCK;
    for (int first = 0; first < blocked; first += BLOCK) {
        test(first, std::integral_constant<int, BLOCK>{});
    }
    for (int first = blocked; first < count; ++first) {
        test(first, std::integral_constant<int, 1>{});
    }
}

// Wider vectors where the processor has them; the result is the same.
#ifdef TAVELIN_AVX2_DISPATCH
template <class Lane>
[[gnu::target("avx2")]] void find_hidden_avx2(const Lane* scaled, const std::uint8_t* row, int count,
                                              const Plan& plan, Lane* hidden)
{
    find_hidden_in_lanes(scaled, row, count, plan, hidden);
}
#endif

#ifdef TAVELIN_AVX2_DISPATCH
template <class Lane>
[[gnu::target("avx2")]] void find_hidden_in_runs_avx2(const Lane* scaled, const std::uint8_t* picture_row, int count,
                                                      int runs, const Plan& plan, Lane* hidden)
{
    find_hidden_in_runs(scaled, picture_row, count, runs, plan, hidden);
}
#endif

template <class Lane>
void find_hidden_repeated(const Lane* scaled, const std::uint8_t* picture_row, int count, int runs, const Plan& plan,
                          Lane* hidden)
{
#ifdef TAVELIN_AVX2_DISPATCH
    if (processor_has_avx2()) {
        find_hidden_in_runs_avx2(scaled, picture_row, count, runs, plan, hidden);
        return;
    }
#endif
    find_hidden_in_runs(scaled, picture_row, count, runs, plan, hidden);
}

template <class Lane>
void find_hidden(const Lane* scaled, const std::uint8_t* row, int count, const Plan& plan, Lane* hidden)
{
#ifdef TAVELIN_AVX2_DISPATCH
    if (processor_has_avx2()) {
        find_hidden_avx2(scaled, row, count, plan, hidden);
        return;
    }
#endif
    find_hidden_in_lanes(scaled, row, count, plan, hidden);
}

// Four pixel colours (0 or 1, leftmost first, in a little-endian word) as
// the low four bits of the result, the leftmost pixel highest.
constexpr std::uint32_t gather_four(std::uint32_t four)
{
    return (four * 0x08040201u) >> 24;
}

// Eight pixel colours (0 or 1, leftmost first) as one bitmap byte, the
// leftmost pixel in the most significant bit. A multiplication gathers the
// pixels where memory holds them little-endian: eight at once where the
// processor's words hold 64 bits, and four at a time where they hold 32,
// which would otherwise make three multiplications of one 64-bit one.
std::uint8_t pack_pixels(const std::uint8_t* pixels)
{
    if constexpr (std::endian::native == std::endian::little && sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        std::uint64_t eight;
        std::memcpy(&eight, pixels, sizeof eight);
        return static_cast<std::uint8_t>((eight * 0x8040201008040201u) >> 56);
    } else if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t left, right;
        std::memcpy(&left, pixels, sizeof left);
        std::memcpy(&right, pixels + 4, sizeof right);
        return static_cast<std::uint8_t>(gather_four(left) << 4 | gather_four(right));
    } else {
        unsigned byte = 0;
        for (int i = 0; i < 8; ++i) {
            byte |= static_cast<unsigned>(pixels[i]) << (7 - i);
        }
        return static_cast<std::uint8_t>(byte);
    }
}

// The number of lit pixels (bytes of 0 or 1) among the n <= 8 from `pixels`,
// whose buffer has 8 bytes readable there. A multiplication adds the bytes
// of a word where memory holds them little-endian.
int count_lit(const std::uint8_t* pixels, int n)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t eight;
        std::memcpy(&eight, pixels, sizeof eight);
        const std::uint64_t first_n = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        return static_cast<int>(((eight & first_n) * 0x0101010101010101u) >> 56);
    } else {
        int lit = 0;
        for (int k = 0; k < n; ++k) {
            lit += pixels[k];
        }
        return lit;
    }
}

// One thread's working rows. Index holds a pixel position of a computed row:
// 16 bits where the row is narrow enough, as for the classic picture.
template <class Index>
class RowMaker {
public:
    explicit RowMaker(const Plan& plan)
        : plan_(plan), pad_(plan.steps + 1), padded_(static_cast<std::size_t>(plan.width + 2 * pad_)),
          lefts_(static_cast<std::size_t>(plan.width)), rights_(static_cast<std::size_t>(plan.width)),
          random_values_(static_cast<std::size_t>(plan.width) + 1),
          row_bits_(static_cast<std::size_t>(plan.width) + 8),
          picture_bits_(plan.oversample > 1 ? static_cast<std::size_t>(plan.picture_width) + 8 : 0),
          runs_((plan.steps + plan.oversample - 1) / plan.oversample), picture_pad_(runs_ + 1),
          picture_row_(plan.oversample > 1 ? static_cast<std::size_t>(plan.picture_width + 2 * picture_pad_) : 0)
    {
        if (plan.whole_numbers) {
            // An oversampled row is tested on its picture pixels.
            const std::size_t lanes = plan.oversample > 1 ? picture_row_.size() : padded_.size();
            if (plan.narrow_lanes) {
                narrow_.resize(lanes);
                narrow_hidden_.resize(static_cast<std::size_t>(plan.width));
            } else {
                wide_.resize(lanes);
                wide_hidden_.resize(static_cast<std::size_t>(plan.width));
            }
        }
    }

    // The depth row as the generator sees it: near and far swapped for
    // crossed eyes, each byte repeated for oversampling, background around.
    void take_depths(const std::uint8_t* depths)
    {
        std::uint8_t* row = padded_.data() + pad_;
        const int n = plan_.oversample;
        const std::uint8_t flip = plan_.cross_eyed ? 255 : 0;
        // The widths are read once: stores of bytes could alias them, which
        // would keep the loops from being vectorised.
        const int width = plan_.width;
        const int picture_width = plan_.picture_width;
        if (n == 1) {
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<std::uint8_t>(depths[x] ^ flip);
            }
        } else {
            std::uint8_t* picture_row = picture_row_.data() + picture_pad_;
            for (int x = 0; x < picture_width; ++x) {
                const auto d = static_cast<std::uint8_t>(depths[x] ^ flip);
                picture_row[x] = d;
                for (int k = 0; k < n; ++k) {
                    row[x * n + k] = d;
                }
            }
        }
    }

    // Links the row taken last into same_as; returns its number of free pixels.
    int link(Index* same_as)
    {
        const std::uint8_t* row = padded_.data() + pad_;
        const int width = plan_.width;
        // The links that pixels make, gathered first without branches:
        // whether a pixel is hidden is unpredictable in a busy scene.
        int links = 0;
        const int* half_separation = plan_.half_separation.data();
        const int* separation = plan_.separation.data();
        Index* lefts = lefts_.data();
        Index* rights = rights_.data();
        // Only pixels within reach of a side can link outside the row: the
        // others skip that test.
        const int inner_first = std::min(width, plan_.reach_left);
        const int inner_end = std::max(inner_first, width - plan_.reach_right);
        auto gather = [&](auto hidden_at) {
            auto gather_checked = [&](int from, int to) {
                for (int x = from; x < to; ++x) {
                    int left = x - half_separation[row[x]];
                    int right = left + separation[row[x]];
                    lefts[links] = static_cast<Index>(left);
                    rights[links] = static_cast<Index>(right);
                    links += (left >= 0) & (right < width) & (hidden_at(x) == 0);
                }
            };
            gather_checked(0, inner_first);
            for (int x = inner_first; x < inner_end; ++x) {
                int left = x - half_separation[row[x]];
                lefts[links] = static_cast<Index>(left);
                rights[links] = static_cast<Index>(left + separation[row[x]]);
                links += hidden_at(x) == 0;
            }
            gather_checked(inner_end, width);
        };
        if (plan_.whole_numbers && plan_.narrow_lanes) {
            const std::int16_t* hidden = narrow_hidden_.data();
            test_hidden(narrow_, narrow_hidden_.data());
            gather([hidden](int x) { return hidden[x]; });
        } else if (plan_.whole_numbers) {
            const std::int32_t* hidden = wide_hidden_.data();
            test_hidden(wide_, wide_hidden_.data());
            gather([hidden](int x) { return hidden[x]; });
        } else {
            gather([&](int x) { return hidden_by_limits(row, x); });
        }

        for (int x = 0; x < width; ++x) {
            same_as[x] = static_cast<Index>(x);
        }
        for (int i = 0; i < links; ++i) {
            Index left = lefts[i];
            Index right = rights[i];
            // Links already made end at or before `right` for the classic
            // choices, so the walk only moves rightwards and stops at a free
            // pixel or one linked to `right`. Where another choice of
            // separations lets an earlier link reach further, the two ends
            // swap, so that links still point rightwards.
            for (Index next = same_as[left]; next != left && next != right; next = same_as[left]) {
                if (next < right) {
                    left = next;
                } else {
                    left = right;
                    right = next;
                }
            }
            same_as[left] = right;
        }
        int free_pixels = 0;
        for (int x = 0; x < width; ++x) {
            free_pixels += same_as[x] == x;
        }
        return free_pixels;
    }

    // Colours a linked row from the random state, right to left, one value
    // per free pixel, and puts it into the target's row y. Returns the state
    // after the row.
    std::uint32_t colour(const Index* same_as, int free_pixels, std::uint32_t state, const StereoTarget& target,
                         int y)
    {
        const int width = plan_.width;
        // The random values are drawn first, so the colouring loop below has
        // neither a branch nor the generator's step in its chain.
        const std::int16_t* values = random_values_.data();
        state = draw_random_values_from(state, random_values_.data(), free_pixels);
        // Each pixel first takes the next random bit, then the colour of the
        // pixel it is linked to, which for a free pixel is itself: no branch
        // to mispredict where free and linked pixels alternate. A value from
        // 0 to 32767 is 16384 or more exactly when its bit 14 is set.
        std::uint8_t* row_bits = row_bits_.data();
        int drawn = 0;
        for (int x = width - 1; x >= 0; --x) {
            const Index to = same_as[x];
            row_bits[x] = static_cast<std::uint8_t>(static_cast<unsigned>(values[drawn]) >> 14);
            row_bits[x] = row_bits[to];
            drawn += static_cast<int>(to == x);
        }
        put_row(target, y);
        return state;
    }

private:
    // The whole-number test of the row taken last, on its picture pixels
    // where it is oversampled. Not inlined: in link it costs the walk's loop
    // a sixth more instructions.
    template <class Lane>
    [[gnu::noinline]] void test_hidden(std::vector<Lane>& lanes, Lane* hidden)
    {
        const auto scale = static_cast<Lane>(plan_.scale);
        const bool runs = plan_.oversample > 1;
        // Plain pointers and a count, which the loop is vectorised with.
        const std::uint8_t* depths = runs ? picture_row_.data() : padded_.data();
        const std::size_t count = runs ? picture_row_.size() : padded_.size();
        Lane* scaled = lanes.data();
        for (std::size_t i = 0; i < count; ++i) {
            scaled[i] = static_cast<Lane>(scale * depths[i]);
        }
        if (runs) {
            find_hidden_repeated(lanes.data() + picture_pad_, picture_row_.data() + picture_pad_, plan_.picture_width,
                                 runs_, plan_, hidden);
        } else {
            find_hidden(lanes.data() + pad_, padded_.data() + pad_, plan_.width, plan_, hidden);
        }
    }

    // The test step by step, for choices whose limits no whole numbers give.
    int hidden_by_limits(const std::uint8_t* row, int x) const
    {
        const std::uint8_t d = row[x];
        const int last = plan_.steps_of[d];
        const std::uint8_t* limits = plan_.limits.data() + d;
        for (int t = 1; t < last; ++t, limits += 256) {
            if (std::max(row[x - t], row[x + t]) > *limits) {
                return 1;
            }
        }
        return 0;
    }

    void put_row(const StereoTarget& target, int y)
    {
        const int n = plan_.oversample;
        const int width = plan_.picture_width;
        const std::uint8_t* bits = row_bits_.data();
        if (n > 1) {
            // Each picture pixel is the share of its n lit pixels, rounded.
            std::uint8_t grey_of[MAX_OVERSAMPLE + 1];
            std::uint8_t bit_of[MAX_OVERSAMPLE + 1];
            for (int lit = 0; lit <= n; ++lit) {
                grey_of[lit] = static_cast<std::uint8_t>((255 * lit + n / 2) / n);
                bit_of[lit] = 2 * lit >= n ? 1 : 0;
            }
            std::uint8_t* grey = target.grey ? target.grey + static_cast<std::size_t>(y) * target.grey_stride : nullptr;
            std::uint8_t* picture_bits = picture_bits_.data();
            for (int x = 0; x < width; ++x) {
                const int lit = count_lit(bits + x * n, n);
                if (grey) {
                    grey[x] = grey_of[lit];
                }
                picture_bits[x] = bit_of[lit];
            }
            bits = picture_bits_.data();
        } else if (target.grey) {
            std::uint8_t* grey = target.grey + static_cast<std::size_t>(y) * target.grey_stride;
            for (int x = 0; x < width; ++x) {
                grey[x] = static_cast<std::uint8_t>(0 - bits[x]);
            }
        }
        if (target.bits) {
            // Eight pixels at a time reach the bitmap: setting them one by
            // one would chain eight stores to the same byte. The pixels past
            // the width are 0 and change nothing.
            std::uint8_t* row_bytes = target.bits + static_cast<std::size_t>(y) * target.bits_stride;
            const auto bytes = static_cast<std::size_t>(width + 7) / 8;
            for (std::size_t byte = 0; byte < bytes; ++byte) {
                row_bytes[byte] = static_cast<std::uint8_t>(row_bytes[byte] | pack_pixels(bits + 8 * byte));
            }
        }
    }

    const Plan& plan_;
    int pad_;
    std::vector<std::uint8_t> padded_;
    std::vector<std::int16_t> narrow_;
    std::vector<std::int16_t> narrow_hidden_;
    std::vector<std::int32_t> wide_;
    std::vector<std::int32_t> wide_hidden_;
    std::vector<Index> lefts_;
    std::vector<Index> rights_;
    std::vector<std::int16_t> random_values_;
    std::vector<std::uint8_t> row_bits_;
    std::vector<std::uint8_t> picture_bits_;
    int runs_;         // the most neighbouring runs an oversampled pixel's test reaches
    int picture_pad_;  // background around the picture row, past those runs
    std::vector<std::uint8_t> picture_row_; // an oversampled row's picture pixels
};

// Rows are taken a band at a time: one pass over column buffers fills many
// rows instead of one, and a thread links a whole band before it needs to
// know where the band's random values start.
constexpr int BAND = 16;

void read_band(const DepthSource& depths, int width, int top, int rows, std::uint8_t* band)
{
    if (depths.columns) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* column = depths.columns[x] + top;
            for (int k = 0; k < rows; ++k) {
                band[static_cast<std::size_t>(k) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    column[k];
            }
        }
    } else {
        for (int k = 0; k < rows; ++k) {
            std::memcpy(band + static_cast<std::size_t>(k) * static_cast<std::size_t>(width),
                        depths.rows + static_cast<std::size_t>(top + k) * depths.row_stride,
                        static_cast<std::size_t>(width));
        }
    }
}

// Hands each band its place in the random sequence: a band's first value
// comes after all values of the bands above it, which are known as soon as
// those bands are linked, long before they are coloured.
class Sequence {
public:
#if TAVELIN_THREADS
    // One turn for each band, so that a band's count wakes only the thread
    // waiting to place the band below it.
    Sequence(std::uint32_t start, int bands)
        : start_(start), bands_(bands), turns_(new std::condition_variable[static_cast<std::size_t>(bands)])
    {
    }
#else
    Sequence(std::uint32_t start, int bands) : start_(start), bands_(bands) {}
#endif

    // Waits until every band above `band` has told its count; returns the
    // state at the band's first value and tells the band's own count.
    std::uint32_t place(int band, std::uint64_t count)
    {
#if TAVELIN_THREADS
        std::unique_lock lock(mutex_);
        turns_[static_cast<std::size_t>(band)].wait(lock, [&] { return next_ == band; });
#else
        (void)band; // one thread takes the bands in order
#endif
        std::uint64_t before = drawn_;
        drawn_ += count;
        ++next_;
#if TAVELIN_THREADS
        lock.unlock();
        if (band + 1 < bands_) {
            turns_[static_cast<std::size_t>(band + 1)].notify_one();
        }
#endif
        return random_state_after(start_, before);
    }

    std::uint64_t drawn() const { return drawn_; }

private:
    std::uint32_t start_;
    int bands_;
    std::uint64_t drawn_ = 0;
    int next_ = 0;
#if TAVELIN_THREADS
    std::mutex mutex_;
    std::unique_ptr<std::condition_variable[]> turns_;
#endif
};

struct Job {
    Job(const Plan& plan_, const DepthSource& depths_, const StereoTarget& target_)
        : plan(plan_), depths(depths_), target(target_), bands((plan_.height + BAND - 1) / BAND),
          sequence(random_source_state(), bands)
    {
    }
    const Plan& plan;
    const DepthSource& depths;
    const StereoTarget& target;
    int bands;
    Sequence sequence;
    std::atomic<int> next_band{0};
#if TAVELIN_THREADS
    std::mutex progress;
#endif
};

template <class Index>
void make_bands(Job& job)
{
    const Plan& plan = job.plan;
    RowMaker<Index> maker(plan);
    const auto width = static_cast<std::size_t>(plan.width);
    std::vector<std::uint8_t> depths(static_cast<std::size_t>(BAND) * static_cast<std::size_t>(plan.picture_width));
    std::vector<Index> same_as(BAND * width);
    int free_pixels[BAND];
    for (int band = job.next_band++; band < job.bands; band = job.next_band++) {
        const int top = band * BAND;
        const int rows = std::min(BAND, plan.height - top);
        read_band(job.depths, plan.picture_width, top, rows, depths.data());
        std::uint64_t count = 0;
        for (int k = 0; k < rows; ++k) {
            maker.take_depths(depths.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(plan.picture_width));
            free_pixels[k] = maker.link(same_as.data() + static_cast<std::size_t>(k) * width);
            count += static_cast<std::uint64_t>(free_pixels[k]);
        }
        std::uint32_t state = job.sequence.place(band, count);
        for (int k = 0; k < rows; ++k) {
            state = maker.colour(same_as.data() + static_cast<std::size_t>(k) * width, free_pixels[k], state,
                                 job.target, top + k);
        }
        // The band's rows are told at once: a lock for each row would keep
        // the threads waiting on each other.
        if (job.target.row_done) {
#if TAVELIN_THREADS
            std::lock_guard lock(job.progress);
#endif
            for (int k = 0; k < rows; ++k) {
                job.target.row_done();
            }
        }
    }
}

// Threads pay from about a million computed pixels on; a thread beyond the
// processor's cores would only wait.
int threads_for(const Plan& plan, int asked)
{
#if TAVELIN_THREADS
    const int bands = (plan.height + BAND - 1) / BAND;
    int threads = asked;
    // TAVELIN_THREADS sets the number where the caller leaves it open: for
    // measuring, and for emulators that run threads poorly.
    if (const char* fixed = threads <= 0 ? std::getenv("TAVELIN_THREADS") : nullptr; fixed != nullptr) {
        threads = std::atoi(fixed);
    }
    if (threads <= 0) {
        const double pixels = static_cast<double>(plan.width) * plan.height;
        threads = pixels < 1e6 ? 1 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        threads = std::min(threads, 16);
    }
    return std::max(1, std::min(threads, bands));
#else
    (void)plan;
    (void)asked;
    return 1;
#endif
}

template <class Index>
void run_job(Job& job, int threads)
{
#if TAVELIN_THREADS
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(make_bands<Index>, std::ref(job));
        } catch (const std::system_error&) {
            break; // where no more threads can be had, those there are do the work
        }
    }
    make_bands<Index>(job);
    for (auto& helper : helpers) {
        helper.join();
    }
#else
    (void)threads;
    make_bands<Index>(job);
#endif
}

void make_with_plan(const Plan& plan, const DepthSource& depths, const StereoTarget& target)
{
    Job job(plan, depths, target);
    const int threads = threads_for(plan, target.threads);
    if (plan.width <= INT16_MAX) {
        run_job<std::int16_t>(job, threads);
    } else {
        run_job<std::int32_t>(job, threads);
    }
    seed_random_source(random_state_after(random_source_state(), job.sequence.drawn()));
}

void put_progress_dot()
{
    std::putchar('.');
}

} // namespace

std::int16_t stereo_separation(std::uint8_t depth)
{
    return static_cast<std::int16_t>(classic_plan().separation[depth]);
}

void link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH])
{
    std::uint8_t depths[SCREEN_WIDTH];
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        depths[x] = depth_map[x][y];
    }
    RowMaker<std::int16_t> maker(classic_plan());
    maker.take_depths(depths);
    maker.link(same_as);
}

void generate_stereogram()
{
    StereoTarget target;
    target.bits = mono_bitmap;
    target.bits_stride = BITMAP_ROW_BYTES;
    target.row_done = put_progress_dot;
    target.threads = 1;
    make_with_plan(classic_plan(), DepthSource{depth_map, nullptr, 0}, target);
}

bool stereo_settings_valid(const StereoSettings& settings)
{
    auto side_ok = [](int side) { return side >= MIN_PICTURE_SIDE && side <= MAX_PICTURE_SIDE; };
    return side_ok(settings.width) && side_ok(settings.height) && settings.eye_separation >= 1 &&
           settings.eye_separation <= settings.width && settings.depth_of_field > 0.0 &&
           settings.depth_of_field < 1.0 && settings.oversample >= 1 && settings.oversample <= MAX_OVERSAMPLE;
}

void make_stereogram(const StereoSettings& settings, const DepthSource& depths, const StereoTarget& target)
{
    if (!stereo_settings_valid(settings)) {
        return;
    }
    make_with_plan(make_plan(settings), depths, target);
}

std::vector<std::int32_t> stereogram_row_links(const StereoSettings& settings, const std::uint8_t* depths)
{
    if (!stereo_settings_valid(settings)) {
        return {};
    }
    const Plan plan = make_plan(settings);
    RowMaker<std::int32_t> maker(plan);
    std::vector<std::int32_t> same_as(static_cast<std::size_t>(plan.width));
    maker.take_depths(depths);
    maker.link(same_as.data());
    return same_as;
}

int background_separation(const StereoSettings& settings)
{
    return separation_formula(settings.cross_eyed ? 255 : 0, settings.eye_separation, settings.depth_of_field);
}
