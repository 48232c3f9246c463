#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"
#include "support/paths.h"
#include "support/pcx_file.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// n runs of 63 bytes of value.
Bytes runs(std::size_t n, std::uint8_t value)
{
    Bytes packets;
    for (std::size_t i = 0; i < n; ++i) {
        // A byte with its top two bits set starts a run, with the count in its low six bits: 0xFF
        // is 0xC0 + 63, the longest run one packet can hold. So runs(12, 9) is 24 bytes that
        // decode to 756.
        packets.insert(packets.end(), {0xFF, value});
    }
    return packets;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The whole map as rows, for comparing with what a case expects.
std::vector<Bytes> map_rows()
{
    std::vector<Bytes> rows(SCREEN_HEIGHT, Bytes(SCREEN_WIDTH));
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            // depth_map is indexed by column first and these rows by line first, so the indices
            // swap. The result is a copy and outlives the map's release in fresh_map.
            rows[y][x] = depth_map[x][y];
        }
    }
    return rows;
}

// Rows are given by their leading bytes; every other cell must be 0.
std::vector<Bytes> expected_map(const std::vector<Bytes>& leading)
{
    std::vector<Bytes> rows(SCREEN_HEIGHT, Bytes(SCREEN_WIDTH));
    for (std::size_t y = 0; y < leading.size(); ++y) {
        // The copy checks no bounds, so a case may list at most 480 rows of at most 640 bytes.
        std::copy(leading[y].begin(), leading[y].end(), rows[y].begin());
    }
    return rows;
}

// An empty result means the maps are equal. Tests compare it with "" so that a failure names one
// cell, the first from the top row down, instead of printing two maps of 307200 cells.
std::string first_difference(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (got[y][x] != want[y][x]) {
                std::ostringstream text;
                text << "cell (" << x << ", " << y << ") is " << int(got[y][x]) << ", expected "
                     << int(want[y][x]);
                return text.str();
            }
        }
    }
    return "";
}

class PcxReader : public testing::Test {
protected:
    void SetUp() override { allocate_depth_map(); }
    void TearDown() override { release_depth_map(); }

    // A new map, all zero, so that what a read leaves in it is its own.
    static void fresh_map()
    {
        release_depth_map();
        allocate_depth_map();
    }

    // Reads the file and returns what went to standard error.
    std::string read(const std::string& name)
    {
        // The capture must start before the read. Fetching the text also ends the capture, so each
        // call returns only what its own read printed.
        testing::internal::CaptureStderr();
        read_pcx_depth(name);
        return testing::internal::GetCapturedStderr();
    }

    static PcxRefusal decode_in_memory(const std::string& bytes)
    {
        return decode_pcx_depth(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    std::string read_bytes(const std::string& bytes)
    {
        write_file(dir.file("in.pcx"), bytes);
        return read(dir.file("in.pcx"));
    }

    TempDir dir;
};

struct DecodeCase {
    const char* what;
    PcxShape shape;
    Bytes packets;
    std::vector<Bytes> rows;
    bool larger_than_the_map = false; // told in one line that only the top-left corner is used
};

// These constants must stay above decode_cases. Globals of one source file that are initialised at
// run time are set up in order of definition, and the table copies these vectors; placed below it,
// they would be read before they were constructed.
const Bytes four_sevens = repeat(4, 7);
const Bytes long_row_literals = [] {
    Bytes row;
    for (int j = 0; j < 700; ++j) {
        // Values below 0xC0 are literals, one packet per byte, so 700 bytes decode to exactly one
        // row of 700.
        row.push_back(static_cast<std::uint8_t>(j % 0xC0));
    }
    return row;
}();

std::vector<Bytes> rows_of_255_after(const Bytes& first)
{
    std::vector<Bytes> rows(SCREEN_HEIGHT, repeat(SCREEN_WIDTH, 255));
    rows[0] = first;
    return rows;
}

const DecodeCase decode_cases[] = {
    // Single packets, each in a picture of one row of one byte.
    {"empty run consumes its value byte", {.ymax = 0, .row_length = 1}, {0xC0, 0x55, 0x07}, {{7}}},
    {"run of 63", {.ymax = 0, .row_length = 1}, {0xFF, 0x55}, {repeat(63, 0x55)}},
    {"run of one carries a byte above BF", {.ymax = 0, .row_length = 1}, {0xC1, 0xC0}, {{0xC0}}},
    {"literal", {.ymax = 0, .row_length = 1}, {0x7F}, {{0x7F}}},
    // Two rows of four.
    {"run, then literals and a run", {}, {0xC4, 0x07, 0x01, 0x02, 0xC2, 0x09}, {four_sevens, {1, 2, 9, 9}}},
    {"surplus of a run stays in its row", {}, {0xC6, 0x05, 0x01, 0x02, 0x03, 0x04},
     {repeat(6, 5), {1, 2, 3, 4}}},
    {"empty run, then literals", {}, {0xC0, 0x33, 0x10, 0x11, 0x12, 0x13, 0xC4, 0x01},
     {{16, 17, 18, 19}, repeat(4, 1)}},
    {"window origin ignored", {.xmin = 5, .ymin = 10, .ymax = 11}, {0xC4, 0x07, 0x01, 0x02, 0xC2, 0x09},
     {four_sevens, {1, 2, 9, 9}}},
    {"height 0", {.ymin = 5, .ymax = 4}, {0xC4, 0x07}, {}},
    {"height 0 through wrap-around", {.ymin = 0, .ymax = 65535}, {0xC4, 0x07}, {}},
    {"row length 0 reads one packet per row", {.row_length = 0}, {0xC3, 0x08, 0x05}, {{8, 8, 8}, {5}}},
    {"packets that run out go on into the trailer", {.ymax = 2, .palette_fill = 0x21}, {0xC4, 0x07},
     {four_sevens, {12, 0x21, 0x21, 0x21}, repeat(4, 0x21)}},
    {"past the end of the file, row length 4", {.palette_fill = 0xC0}, {},
     {join({{12}, repeat(63, 255)}), repeat(63, 255)}},
    {"past the end of the file, row length 320", {.row_length = 320, .palette_fill = 0xC0}, {},
     {join({{12}, repeat(378, 255)}), repeat(378, 255)}},
    {"past the end of the file, row length 126", {.row_length = 126, .palette_fill = 0xC0}, {},
     {join({{12}, repeat(126, 255)}), repeat(126, 255)}},
    // One packet per row: the marker, 384 empty runs, then the end of the file.
    {"past the end of the file, row length 0", {.ymax = 385, .row_length = 0, .palette_fill = 0xC0}, {},
     [] {
         std::vector<Bytes> rows(386);
         rows[0] = {12};
         rows[385] = repeat(63, 255);
         return rows;
     }()},
    // Hostile shapes: only the map's 480 rows and 640 columns are kept.
    {"height 65535 stops after row 479", {.ymax = 65534, .row_length = 640, .palette_fill = 0xC0}, {},
     rows_of_255_after(join({{12}, repeat(639, 255)})), true},
    {"ymax below ymin - 1", {.ymin = 3, .ymax = 0, .row_length = 640, .palette_fill = 0xC0}, {},
     rows_of_255_after(join({{12}, repeat(639, 255)})), true},
    {"height and row length 65535", {.ymax = 65534, .row_length = 65535, .palette_fill = 0xC0}, {},
     rows_of_255_after(join({{12}, repeat(639, 255)})), true},
    {"row longer than 640 is cropped but read to its end", {.row_length = 700},
     join({long_row_literals, runs(12, 9)}),
     {Bytes(long_row_literals.begin(), long_row_literals.begin() + 640), repeat(640, 9)}, true},
    {"run across the end of a full row", {.row_length = 640}, join({repeat(639, 1), {0xC3, 0x05}, runs(11, 6)}),
     {join({repeat(639, 1), {5}}), repeat(640, 6)}},
};

// Each picture is read from a file and then decoded from memory.
TEST_F(PcxReader, DecodesPacketsIntoTheMap)
{
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = pcx_file(c.shape, c.packets);
        fresh_map();
        const std::string err = read_bytes(bytes);
        if (c.larger_than_the_map) {
            EXPECT_TRUE(err.ends_with(": larger than 640 x 480 pixels: only its top-left 640 x 480 is used\n")) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(first_difference(map_rows(), expected_map(c.rows)), "");
        fresh_map();
        EXPECT_EQ(decode_in_memory(bytes), PcxRefusal::none);
        EXPECT_EQ(first_difference(map_rows(), expected_map(c.rows)), "") << "in memory";
    }
}

TEST_F(PcxReader, RefusesWhatIsNotAPictureAndSaysWhy)
{
    const std::string good = pcx_file({}, {0xC4, 0x07, 0x01, 0x02, 0xC2, 0x09});
    const std::string not_pcx = "not a version 5 PCX file";
    const std::string no_palette = "no 256-colour palette at its end";
    // The good picture with one byte changed.
    auto changed = [&good](std::size_t at, char value) {
        std::string file = good;
        file[at] = value;
        return file;
    };
    // The marker must stand exactly 769 bytes from the end: itself and 256 colours of three bytes.
    // One more byte at the end moves it to 770.
    std::string marker_too_early = good + '\0';
    // 128 + 600 is 728 bytes, so the marker's place would lie before the start of the file. As the
    // filler is all 12s, the refusal has to come from the length and not from a wrong marker
    // value.
    std::string short_file = good.substr(0, 128) + std::string(600, '\x0C');

#ifndef _WIN32
    // A blocking open for reading waits until a writer comes, and this test starts none, so the
    // case finishes only if the reader does not wait.
    mkfifo(dir.file("fifo").c_str(), 0600);
#endif
    std::filesystem::create_directory(dir.file("folder"));

    struct Refusal {
        const char* what;
        std::string name;
        std::string contents; // written to name unless empty
        std::string reason;
    };
    const Refusal refusals[] = {
        {"version 3", "v3.pcx", changed(1, 3), not_pcx},
        {"version 6", "v6.pcx", changed(1, 6), not_pcx},
        {"first byte not 10", "b11.pcx", changed(0, 11), not_pcx},
        {"header cut short", "short_header.pcx", good.substr(0, 127), not_pcx},
        {"empty file", "empty.pcx", "", not_pcx},
        {"no trailer marker", "no_marker.pcx", changed(good.size() - 769, 11), no_palette},
        {"marker one byte too early", "early.pcx", marker_too_early, no_palette},
        {"shorter than a trailer", "short.pcx", short_file, no_palette},
        {"missing file", dir.file("missing.pcx"), "", "cannot open: No such file or directory"},
        {"folder", dir.file("folder"), "", "cannot open: Is a directory"},
#ifdef _WIN32
        // A device, which a console or a serial port would make wait for ever.
        {"device", "//./nul", "", not_pcx},
#else
        {"FIFO with no writer", dir.file("fifo"), "", not_pcx},
        {"endless device", "/dev/zero", "", not_pcx},
#endif
    };
    // The map is not renewed between cases. It starts at zero and each refusal must leave it so; a
    // cell written by one case fails that case and those after it.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        std::string name = r.name;
        // The slash decides what a name is: without one, a file to create in dir, the empty one
        // included; with one, a path used as it stands, which has no contents to decode from
        // memory below.
        if (name.find('/') == std::string::npos) {
            name = dir.file(name);
            write_file(name, r.contents);
        }
        EXPECT_EQ(read(name), "tavelin: " + name + ": " + r.reason + "\n");
        EXPECT_EQ(first_difference(map_rows(), expected_map({})), "");
        if (r.name.find('/') == std::string::npos) {
            EXPECT_EQ(pcx_refusal_reason(decode_in_memory(r.contents)), r.reason) << "in memory";
            EXPECT_EQ(first_difference(map_rows(), expected_map({})), "") << "in memory";
        }
    }
}

// Scan lines are also decoded on their own, by the writer's round-trip checks.
TEST(PcxScanLine, ClearsTheRowAndStopsAfterThePacketThatFillsIt)
{
    TempDir dir;
    // The run fills cells 0 to 62 and 0x2A brings the row to its length of 64, so 0x2B belongs to
    // the next line.
    write_file(dir.file("line"), "\xFF\x09\x2A\x2B");
    std::FILE* stream = std::fopen(dir.file("line").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // The fill is not 0, so a cell the decoder fails to clear shows up.
    Bytes row(SCREEN_WIDTH, 0x77);
    decode_pcx_scan_line(stream, 64, row.data());
    EXPECT_EQ(row, join({repeat(63, 9), {0x2A}, repeat(SCREEN_WIDTH - 64, 0)}));
    // Rows are decoded one after another from one stream, so a byte read too many here would shift
    // the next row.
    EXPECT_EQ(std::fgetc(stream), 0x2B);
    std::fclose(stream);
}

// Reads a binary PGM: the indices a picture holds, as another tool read them.
std::vector<Bytes> read_pgm(const std::string& path, int& width, int& height)
{
    std::istringstream in(read_file(path));
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // One whitespace byte separates the header from the pixels. Left unread, it would count as the
    // first pixel and shift all the others.
    in.get();
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(static_cast<std::size_t>(width)));
    for (Bytes& row : rows) {
        in.read(reinterpret_cast<char*>(row.data()), width);
    }
    return rows;
}

TEST_F(PcxReader, ReadsPicturesFromPillowAndImageMagick)
{
#ifdef _WIN32
    GTEST_SKIP() << "Pillow and ImageMagick are Linux programs, run by the native build's test of this reader";
#endif
    const auto script = std::filesystem::path(TEST_SUPPORT) / "make_real_pictures.py";
    ProcessResult made = run_process({"/usr/bin/python3", script.string(), dir.path()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    for (const char* name : {"pillow_full", "pillow_odd_width", "imagemagick"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        std::vector<Bytes> truth = read_pgm(dir.file(std::string(name) + ".pgm"), width, height);
        fresh_map();
        EXPECT_EQ(read(dir.file(std::string(name) + ".pcx")), "");
        std::vector<Bytes> got = map_rows();
        int wrong = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                bool inside = x < width && y < height;
                // An odd width is padded to an even row length; that pad byte is
                // a byte of the row like any other, so it is not checked.
                bool pad = x == width && width % 2 == 1 && y < height;
                // Cells outside the picture must be 0. With width 5 and height 3, column 5 is
                // skipped in rows 0 to 2 but must be 0 from row 3 on.
                if (!pad && got[y][x] != (inside ? truth[y][x] : 0)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The fuzzer's seeds and every input it ever failed on come out of a file
// and out of memory alike: the same map, and the same refusal. The seeds come
// with the sources; there are findings only once the fuzzer has made some.
TEST_F(PcxReader, ReadsFuzzInputsAlikeFromFileAndMemory)
{
    const std::filesystem::path data(FUZZ_DATA);
    const std::filesystem::path seeds = data / "corpus" / "pcx_reader";
    std::vector<std::string> inputs;
    for (const std::filesystem::path& folder : {seeds, data / "regressions" / "pcx_reader"}) {
        if (std::filesystem::is_directory(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                inputs.push_back(entry.path().generic_string());
            }
        }
    }
    if (inputs.empty()) {
        GTEST_SKIP() << "no fuzz inputs to replay: " << seeds << " is missing or empty";
    }
    for (const std::string& name : inputs) {
        SCOPED_TRACE(name);
        fresh_map();
        const std::string err = read(name);
        const std::vector<Bytes> from_file = map_rows();
        fresh_map();
        const char* reason = pcx_refusal_reason(decode_in_memory(read_file(name)));
        if (*reason) {
            EXPECT_EQ(err, "tavelin: " + name + ": " + reason + "\n");
        } else {
            // A picture read in full says at most that only its top-left corner is used.
            const std::string corner_only =
                "tavelin: " + name + ": larger than 640 x 480 pixels: only its top-left 640 x 480 is used\n";
            EXPECT_TRUE(err.empty() || err == corner_only) << err;
        }
        EXPECT_EQ(first_difference(map_rows(), from_file), "");
    }
}

} // namespace
