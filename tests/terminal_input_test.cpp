// The terminal's answers and the user's keys, cut apart in-process: each
// stream of bytes is fed whole, byte by byte and split at every point, and
// must come out the same. The waiting around them is tested on a real
// pseudo-terminal in terminal_test.cpp.
#include "platform/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string KITTY_OK = "\x1b_Gi=1852;OK\x1b\\";
const std::string KITTY_REFUSED = "\x1b_Gi=1852;ENOTSUPPORTED:no such format\x1b\\";
const std::string UP = "\x1b[A";

struct Heard {
    std::string keys;
    bool complete = false;
    bool sixel = false;
    bool kitty = false;
    int width = 0;
    int height = 0;
    std::size_t most_buffered = 0;
};

// Feeds the stream in the given pieces, then lets the time run out.
Heard listen(const std::vector<std::string>& pieces)
{
    AnswerReader reader;
    Heard heard;
    for (const std::string& piece : pieces) {
        for (char c : piece) {
            reader.take(static_cast<unsigned char>(c));
            heard.most_buffered = std::max(heard.most_buffered, reader.buffered());
        }
        heard.keys += reader.take_keys();
    }
    reader.time_up();
    heard.keys += reader.take_keys();
    heard.complete = reader.complete();
    heard.sixel = reader.sixel();
    heard.kitty = reader.kitty();
    heard.width = reader.pixel_width();
    heard.height = reader.pixel_height();
    return heard;
}

std::string shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

TEST(TerminalAnswers, ChooseTheProtocolAndLeaveEveryKeyInOrderHoweverSplit)
{
    struct Case {
        const char* name;
        std::string stream;
        std::string keys;
        bool complete;
        const char* protocol; // "sixel", "kitty" or "none"
        int width = 0;
        int height = 0;
    };
    const Case cases[] = {
        {"VT340 xterm", "a\x1b[?63;1;2;4;6;9;15;16;22;28c", "a", true, "sixel"},
        {"VT220 without sixel", "ab\x1b[?62;1;6;9;15;22c", "ab", true, "none"},
        {"14 and 44 are not 4", "\x1b[?64;14;44c", "", true, "none"},
        {"kitty only", KITTY_OK + "\x1b[?62;c", "", true, "kitty"},
        {"both: sixel wins later", "x" + KITTY_OK + "\x1b[?62;4;22c", "x", true, "sixel"},
        {"kitty query refused", KITTY_REFUSED + "\x1b[?62;1c", "", true, "none"},
        {"keys around and between the answers", "x" + UP + KITTY_OK + "\xc3\xa9" + "\x1b[?62;c" + "z\x1bOP",
         "x" + UP + "\xc3\xa9" + "z\x1bOP", true, "kitty"},
        {"text area size", "\x1b[4;316;484t\x1b[?63;4c", "", true, "sixel", 484, 316},
        {"a size report of another kind is no size", "\x1b[8;24;80t\x1b[?63;4c", "", true, "sixel"},
        {"reply cut short: dropped, not keys", "q\x1b[?62;4", "q", false, "none"},
        {"kitty reply cut short", "q\x1b_Gi=1852;O", "q", false, "none"},
        {"garbage shaped like replies is dropped whole",
         "\x1b[?1;2$y" "\x1b_Gjunk\x1b\\" "k\x1b[?62c", "k", true, "none"},
        {"an answer with no terminator ends at the next one", "\x1b_Gi=1852;OK\x1b[?62;4c", "", true, "sixel"},
        {"a lone ESC pressed after the answers stays a key", "\x1b[?62;4c\x1b", "\x1b", true, "sixel"},
        {"a lone ESC before an answer stays a key", "\x1b\x1b[?62;4c", "\x1b", true, "sixel"},
        {"Alt and _ is a key", "\x1b[?62c\x1b_", "\x1b_", true, "none"},
        {"an answer far too long is dropped", "\x1b_G" + std::string(5000, 'A') + "\x1b\\" + "k\x1b[?62;4c", "k",
         true, "sixel"},
        {"a cut-short character is kept", "\xe2\x82" "a\x1b[?62c", "\xe2\x82" "a", true, "none"},
        {"no answer at all", "k" + UP, "k" + UP, false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> splits = {{c.stream}};
        std::vector<std::string> bytes;
        for (char b : c.stream) {
            bytes.emplace_back(1, b);
        }
        splits.push_back(bytes);
        for (std::size_t cut = 1; cut < c.stream.size(); cut += c.stream.size() > 200 ? 97 : 1) {
            splits.push_back({c.stream.substr(0, cut), c.stream.substr(cut)});
        }
        for (const auto& pieces : splits) {
            Heard heard = listen(pieces);
            std::string where = pieces.size() == 2 ? " split after byte " + std::to_string(pieces[0].size())
                                                   : " in " + std::to_string(pieces.size()) + " pieces";
            ASSERT_EQ(shown(heard.keys), shown(c.keys)) << where;
            ASSERT_EQ(heard.complete, c.complete) << where;
            std::string protocol = heard.sixel ? "sixel" : heard.kitty ? "kitty" : "none";
            ASSERT_EQ(protocol, c.protocol) << where;
            ASSERT_EQ(heard.width, c.width) << where;
            ASSERT_EQ(heard.height, c.height) << where;
            ASSERT_LE(heard.most_buffered, 2 * LONGEST_PIECE) << where;
        }
    }
}

// While an answer is coming in pieces the asker must keep waiting for it;
// with only keys in, it need not.
TEST(TerminalAnswers, SayWhenAnAnswerHasBegun)
{
    struct Case {
        std::string prefix;
        bool worth_waiting;
    };
    for (const Case& c : {Case{"\x1b[?62;", true}, Case{"\x1b_Gi=1852;", true}, Case{KITTY_OK, true},
                          Case{"a" + UP, false}, Case{"\x1b", false}, Case{"\x1b[", false}}) {
        SCOPED_TRACE(shown(c.prefix));
        AnswerReader reader;
        reader.take(reinterpret_cast<const unsigned char*>(c.prefix.data()), c.prefix.size());
        EXPECT_EQ(reader.inside_answer() || reader.heard_answer(), c.worth_waiting);
    }
}

TEST(KeyReader, CutsEachPressOutWhole)
{
    // A private sequence that fills a whole piece, so that what breaks it off
    // comes right at a piece's end.
    const std::string LONG_ANSWER = "\x1b[?" + std::string(LONGEST_PIECE - 3, '6');
    struct Case {
        const char* name;
        std::string stream;             // then the time runs out
        std::vector<std::string> keys;  // every piece, in order
        std::vector<bool> answers;      // which of them came from the terminal
    };
    const Case cases[] = {
        {"plain, arrow, F1, UTF-8", "a" + UP + "\x1bOP\xc3\xa9\xf0\x9f\x98\x80",
         {"a", UP, "\x1bOP", "\xc3\xa9", "\xf0\x9f\x98\x80"}, {false, false, false, false, false}},
        {"Escape then an arrow", "\x1b\x1b[B", {"\x1b", "\x1b[B"}, {false, false}},
        {"Escape last", "z\x1b", {"z", "\x1b"}, {false, false}},
        {"Alt and a key", "\x1bx", {"\x1bx"}, {false}},
        {"F5 and a modified arrow", "\x1b[15~\x1b[1;5C", {"\x1b[15~", "\x1b[1;5C"}, {false, false}},
        {"a late answer is no key", "\x1b[?62;4c" + KITTY_OK + "k", {"\x1b[?62;4c", KITTY_OK, "k"},
         {true, true, false}},
        {"a broken sequence gives way to the next", "\x1b[1\x1b[A", {"\x1b[1", UP}, {false, false}},
        {"cut-short UTF-8", "\xe2\x82" "a\xc3", {"\xe2\x82", "a", "\xc3"}, {false, false, false}},
        {"an answer as long as a piece, broken off there", LONG_ANSWER + "\x1b" "x", {LONG_ANSWER, "\x1bx"},
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyReader reader;
        std::vector<std::string> keys;
        std::vector<bool> answers;
        auto keep = [&] {
            keys.emplace_back(reader.piece());
            answers.push_back(reader.kind() != PieceKind::key);
        };
        for (char b : c.stream) {
            for (;;) {
                KeyReader::Step step = reader.take(static_cast<unsigned char>(b));
                if (step == KeyReader::Step::more) {
                    break;
                }
                keep();
                if (step == KeyReader::Step::ended) {
                    break;
                }
            }
        }
        if (reader.time_up()) {
            keep();
        }
        ASSERT_EQ(keys.size(), c.keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(shown(keys[i]), shown(c.keys[i])) << "piece " << i;
        }
        EXPECT_EQ(answers, c.answers);
    }
}
