/*
 * Checks the one-bit PCX writer against exact bytes and then by a round trip. Tests fill the
 * global mono_bitmap, 480 rows of 80 bytes, have encode_pcx_row write one row or write_mono_pcx a
 * whole file, and read the result back. The writer inverts each bitmap byte, so expected bytes are
 * complements: 0x00 is written as 0xFF. The round trip decodes with the reader's
 * decode_pcx_scan_line, so the two sides must agree on the packet rules.
 */
#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"
#include "support/pcx_file.h"
#include "support/subprocess.h"
#include "support/writer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes as_bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class MonoPcx : public WriterTest {
protected:
    Bytes encode_row(std::int16_t r)
    {
        std::FILE* stream = std::tmpfile();
        encode_pcx_row(r, stream);
        // The position after writing is the row's encoded length, so it is taken before the
        // rewind. C also requires a repositioning such as that rewind between writing to a stream
        // and reading from it.
        Bytes written(static_cast<std::size_t>(std::ftell(stream)));
        std::rewind(stream);
        EXPECT_EQ(std::fread(written.data(), 1, written.size(), stream), written.size());
        std::fclose(stream);
        return written;
    }

    Bytes save()
    {
        write_mono_pcx(dir.file("pic.pc$"));
        return as_bytes(read_file(dir.file("pic.pc$")));
    }
};

TEST_F(MonoPcx, RowsAreEncodedByThePairRule)
{
    struct Case {
        const char* what;
        std::int16_t row;
        Bytes bitmap_row;
        Bytes written;
    };
    Bytes alternating_low;
    for (int i = 0; i < 80; ++i) {
        // Inverted, these become 0xFF and 0xC0. Both need a 0xC1 in front, so 80 bytes grow to
        // 160, the longest a row can get.
        alternating_low.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 0x00 : 0x3F));
    }
    // The last byte of an equal stretch is written on its own, after runs for the others: 80 equal
    // bytes give runs of 63 and 16 and then a single one. A single byte is a literal below 0xC0
    // and a run of one from there on: 0x40 becomes 0xBF alone, while 0x3F becomes 0xC1 0xC0. A
    // pair of 0x80 thus gives 0xC1 0x7F, then 0x7F.
    const Case cases[] = {
        {"all black", 0, repeat(80, 0x00), {0xFF, 0xFF, 0xD0, 0xFF, 0xC1, 0xFF}},
        {"all white", 479, repeat(80, 0xFF), {0xFF, 0x00, 0xD0, 0x00, 0x00}},
        {"mixed", 7,
         Bytes{0x00, 0x00, 0x00, 0x55, 0xAA, 0x3F, 0x40, 0x80, 0x80} + repeat(70, 0xFF) + Bytes{0x12},
         {0xC2, 0xFF, 0xC1, 0xFF, 0xAA, 0x55, 0xC1, 0xC0, 0xBF, 0xC1, 0x7F, 0x7F, 0xFF, 0x00, 0xC6, 0x00, 0x00,
          0xC1, 0xED}},
        {"equal last pair, low value", 1, repeat(77, 0x00) + Bytes{0x01, 0x80, 0x80},
         {0xFF, 0xFF, 0xCD, 0xFF, 0xC1, 0xFF, 0xC1, 0xFE, 0xC1, 0x7F, 0x7F}},
        {"equal last pair, high value", 1, repeat(77, 0x00) + Bytes{0x01, 0x20, 0x20},
         {0xFF, 0xFF, 0xCD, 0xFF, 0xC1, 0xFF, 0xC1, 0xFE, 0xC1, 0xDF, 0xC1, 0xDF}},
        {"64 equal, then all different", 2,
         repeat(64, 0xF0) + Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                  0x0F, 0x10},
         Bytes{0xFF, 0x0F, 0x0F} + Bytes{0xC1, 0xFE, 0xC1, 0xFD, 0xC1, 0xFC, 0xC1, 0xFB, 0xC1, 0xFA, 0xC1, 0xF9,
                                         0xC1, 0xF8, 0xC1, 0xF7, 0xC1, 0xF6, 0xC1, 0xF5, 0xC1, 0xF4, 0xC1, 0xF3,
                                         0xC1, 0xF2, 0xC1, 0xF1, 0xC1, 0xF0, 0xC1, 0xEF}},
        {"longest row", 3, alternating_low, [] {
             Bytes w;
             for (int i = 0; i < 80; ++i) {
                 w.push_back(0xC1);
                 w.push_back(i % 2 == 0 ? 0xFF : 0xC0);
             }
             return w;
         }()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.bitmap_row.size(), BITMAP_ROW_BYTES) << c.what;
        // The other rows are zero, so encoding the wrong row gives the all-black bytes.
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
        std::memcpy(mono_bitmap + static_cast<std::size_t>(c.row) * BITMAP_ROW_BYTES, c.bitmap_row.data(),
                    BITMAP_ROW_BYTES);
        EXPECT_EQ(encode_row(c.row), c.written) << c.what;
    }
}

TEST_F(MonoPcx, FileIsTheFixedHeaderAndFourHundredEightyRows)
{
    // Words are little-endian: 0x7F 0x02 is 639, the last column, and 0xDF 0x01 is 479, the last
    // row. Colour 0 is white and colour 1 black, which is why the rows are inverted. 0x50 is the
    // 80 bytes of a row.
    Bytes header = Bytes{0x0A, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x02, 0xDF, 0x01, 0x80, 0x02, 0xE0,
                         0x01} +
                   Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00} + repeat(42, 0xFF) +
                   Bytes{0x00, 0x01, 0x50, 0x00, 0x00, 0x00} + repeat(58, 0x00);
    ASSERT_EQ(header.size(), PCX_HEADER_BYTES);
    struct Case {
        const char* what;
        std::uint8_t fill;
        std::size_t size;
    };
    // Each size is 128 header bytes plus 480 equal rows: 5 bytes per white row gives 2528, 6 per
    // black row 3008, and 160 per alternating row 76928.
    for (const Case& c : {Case{"all white", 0xFF, 2528}, Case{"all black", 0x00, 3008},
                          Case{"every byte low and unlike its neighbours", 0x3F, 76928}}) {
        std::memset(mono_bitmap, c.fill, BITMAP_BYTES);
        if (c.fill == 0x3F) {
            for (std::size_t i = 0; i < BITMAP_BYTES; i += 2) {
                mono_bitmap[i] = 0x00;
            }
        }
        // Whatever the reader left in the shared header must not reach the file.
        std::memset(&pcx_header, 0xAB, sizeof pcx_header);
        Bytes file = save();
        EXPECT_EQ(file.size(), c.size) << c.what;
        ASSERT_GE(file.size(), PCX_HEADER_BYTES) << c.what;
        EXPECT_EQ(Bytes(file.begin(), file.begin() + PCX_HEADER_BYTES), header) << c.what;
    }
}

TEST_F(MonoPcx, ReadsBackThroughOurPacketReader)
{
    // Stretches of random lengths and values: long runs, pairs, single bytes
    // on both sides of 0x3F, and stretches crossing row ends.
    std::mt19937 random(11);
    for (std::size_t i = 0; i < BITMAP_BYTES;) {
        // Stretches are 1 to 3 or 1 to 150 bytes long; those over 80 always cross a row end.
        std::size_t length = 1 + random() % (random() % 2 == 0 ? 3 : 150);
        std::uint8_t value = static_cast<std::uint8_t>(random());
        for (; length > 0 && i < BITMAP_BYTES; --length) {
            mono_bitmap[i++] = value;
        }
    }
    write_mono_pcx(dir.file("pic.pc$"));
    std::FILE* stream = std::fopen(dir.file("pic.pc$").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, PCX_HEADER_BYTES, SEEK_SET), 0);
    // The decoder clears a full screen row, so the buffer needs 640 bytes although only 80 are
    // decoded.
    std::uint8_t decoded[SCREEN_WIDTH];
    for (std::size_t r = 0; r < SCREEN_HEIGHT; ++r) {
        decode_pcx_scan_line(stream, BITMAP_ROW_BYTES, decoded);
        for (std::size_t k = 0; k < BITMAP_ROW_BYTES; ++k) {
            ASSERT_EQ(decoded[k], static_cast<std::uint8_t>(~mono_bitmap[r * BITMAP_ROW_BYTES + k]))
                << "row " << r << " byte " << k;
        }
        // A run carried across a row end would spill into this cell.
        ASSERT_EQ(decoded[BITMAP_ROW_BYTES], 0) << "row " << r << " decoded past its 80 bytes";
    }
    EXPECT_EQ(std::fgetc(stream), EOF) << "bytes after the last row";
    std::fclose(stream);
}

} // namespace
