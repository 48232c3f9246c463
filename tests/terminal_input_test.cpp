// The terminal's answers and the user's keys, cut apart in-process: each
// stream of bytes is fed whole, byte by byte and split at every point, and
// must come out the same. The waits around them run here on a clock of the
// test's own; terminal_test.cpp runs them on a real pseudo-terminal.
#include "platform/terminal_input.h"
#include "support/scripted_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A kitty answer runs from ESC _ G to its terminator, ESC backslash. A cut between those last two
// bytes leaves a bare ESC at the end of a piece, which on its own could also be the Escape key.
const std::string KITTY_OK = "\x1b_Gi=1852;OK\x1b\\";
const std::string KITTY_REFUSED = "\x1b_Gi=1852;ENOTSUPPORTED:no such format\x1b\\";
const std::string UP = "\x1b[A";
// The 4 among the parameters announces sixel. The answer is eleven bytes long, and the waits case
// that cuts this answer plus ESC _ G at byte 11 relies on that length.
const std::string SIXEL_DA = "\x1b[?62;4;22c";

// What one run of an AnswerReader gave. The keys are joined into one string, so a case checks
// their bytes and order but not where one press ends and the next begins; the KeyReader test
// checks that.
struct Heard {
    std::string keys;
    bool complete = false;
    bool sixel = false;
    bool kitty = false;
    int width = 0;
    int height = 0;
    // The peak over the whole run. The state at the end would not show an answer that was first
    // hoarded and then dropped.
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
            // Measured after each byte, because a peak in the middle of a piece may be gone when
            // the piece ends.
            heard.most_buffered = std::max(heard.most_buffered, reader.buffered());
        }
        heard.keys += reader.take_keys();
    }
    // The end of the time decides what is still open: a final ESC turns into a key, while ESC [
    // ?62;4 without its c is dropped. So the keys are fetched once more afterwards, and the flags
    // are read last.
    reader.time_up();
    heard.keys += reader.take_keys();
    heard.complete = reader.complete();
    heard.sixel = reader.sixel();
    heard.kitty = reader.kitty();
    heard.width = reader.pixel_width();
    heard.height = reader.pixel_height();
    return heard;
}

// Makes control and non-ASCII bytes legible in failure messages: the three bytes of an up arrow
// come out as \x1b[A. Both sides of a comparison go through it.
std::string shown(const std::string& bytes)
{
    std::string out;
    // The unsigned type matters: where char is signed, 0xC3 would be negative and print as
    // ffffffc3.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F) {
            // A backslash, an x, two hex digits and the closing NUL take five bytes.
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
        // True once a whole device attributes answer, the one ending in c, has come, even if it
        // names no protocol: ESC [ ?62c gives true with "none".
        bool complete;
        const char* protocol; // "sixel", "kitty" or "none"
        // A case that leaves the size out expects 0 x 0, so a report that must not count as a
        // size, such as ESC [ 8;24;80t, is checked too.
        int width = 0;
        int height = 0;
    };
    // Parameters count as whole numbers, so 14 and 44 do not announce sixel. A size answer gives
    // the height first: 4;316;484 means 484 wide and 316 high. Neighbouring literals such as
    // "\x82" "a" stay apart because a hex escape takes in every hex digit after it, and \x82a
    // would be read as one escape.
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
        {"Alt and _, then a key: both kept", "\x1b[?62c\x1b_x", "\x1b_x", true, "none"},
        {"Alt and _, then an arrow: both kept", "\x1b_" + UP + "\x1b[?62;4c", "\x1b_" + UP, true, "sixel"},
        {"a size answer however split", "\x1b[4;600;800t\x1b[?62;4c", "", true, "sixel", 800, 600},
        {"an answer far too long is dropped", "\x1b_G" + std::string(5000, 'A') + "\x1b\\" + "k\x1b[?62;4c", "k",
         true, "sixel"},
        {"a cut-short character is kept", "\xe2\x82" "a\x1b[?62c", "\xe2\x82" "a", true, "none"},
        {"no answer at all", "k" + UP, "k" + UP, false, "none"},
        {"a key's sequence broken off by an answer stays a key", "\x1b[1\x1b[?62c", "\x1b[1", true, "none"},
        {"a size answer broken off after its first number is dropped", "\x1b[4;\x1b[?62c", "", true, "none"},
        {"device attributes far too long are dropped", "\x1b[?" + std::string(300, '6') + "c" + "k\x1b[?62c", "k",
         true, "none"},
        {"a long kitty answer broken off, then an arrow", "\x1b_G" + std::string(300, 'A') + UP + "\x1b[?62;4c", UP,
         true, "sixel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> splits = {{c.stream}};
        std::vector<std::string> bytes;
        for (char b : c.stream) {
            bytes.emplace_back(1, b);
        }
        splits.push_back(bytes);
        // Cuts run from 1 to size - 1, so neither half is empty. Streams over 200 bytes are cut at
        // every 97th point to save time: the one with 5000 A's is 5014 bytes long and gets 52 cuts
        // instead of 5013.
        for (std::size_t cut = 1; cut < c.stream.size(); cut += c.stream.size() > 200 ? 97 : 1) {
            splits.push_back({c.stream.substr(0, cut), c.stream.substr(cut)});
        }
        for (const auto& pieces : splits) {
            Heard heard = listen(pieces);
            std::string where = pieces.size() == 2 ? " split after byte " + std::to_string(pieces[0].size())
                                                   : " in " + std::to_string(pieces.size()) + " pieces";
            ASSERT_EQ(shown(heard.keys), shown(c.keys)) << where;
            ASSERT_EQ(heard.complete, c.complete) << where;
            // Sixel is looked at first, so a terminal that answered for both counts as sixel, and
            // a case that expects "kitty" fails if the sixel flag is set as well.
            std::string protocol = heard.sixel ? "sixel" : heard.kitty ? "kitty" : "none";
            ASSERT_EQ(protocol, c.protocol) << where;
            ASSERT_EQ(heard.width, c.width) << where;
            ASSERT_EQ(heard.height, c.height) << where;
            // However long an answer runs, the reader may hold no more than two pieces' worth of
            // bytes, so it has to let go of an overlong one as it arrives instead of gathering it
            // up to its terminator.
            ASSERT_LE(heard.most_buffered, 2 * LONGEST_PIECE) << where;
        }
    }
}

// While an answer is coming in pieces the asker must keep waiting for it,
// however it is split; with only keys in, it need not. The beginning comes
// just before the first answer's limit and the rest well after it, within a
// piece's limit: the rest is heard only when the beginning kept the wait open.
TEST(TerminalAnswers, AnAnswerBegunIsWaitedForPastTheFirstLimit)
{
    const TimeLimits limits;
    const milliseconds begun = limits.first_answer - 100ms;
    const milliseconds rest = begun + limits.answer_piece / 2;
    // These two checks guard the test itself. If other defaults put the rest before the first
    // limit, it would be heard whether or not the beginning had kept the wait open; past the total
    // limit, no answer could count at all.
    ASSERT_GT(rest, limits.first_answer);
    ASSERT_LT(rest, limits.answer_total);
    struct Case {
        std::string begins;
        std::string rest;
        const char* protocol; // "none": the rest came too late to count
    };
    // What decides is whether the beginning can still become an answer. ESC [ 4 may grow into a
    // size answer, so the wait goes on and the sixel answer behind it counts. ESC [ 41 and ESC [
    // 1;5 can only be keys, so the wait ends at the first limit and the same sixel answer comes
    // too late.
    const Case cases[] = {
        {"\x1b[?62;", "4c", "sixel"},
        {"\x1b_Gi=1852;", "OK\x1b\\\x1b[?62;c", "kitty"},
        {KITTY_OK, SIXEL_DA, "sixel"}, // sixel wins, once heard
        {"\x1b", "[?62;4c", "sixel"},
        {"\x1b[", "?62;4c", "sixel"},
        {"\x1b[4", ";600;800t\x1b[?62;4c", "sixel"},
        {"\x1b[4;600;8", "00t\x1b[?62;4c", "sixel"},
        {"a" + UP, SIXEL_DA, "none"},
        {"a" + UP + "\x1b[1;5", "A" + SIXEL_DA, "none"},
        {"\x1b[41", "~" + SIXEL_DA, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.begins));
        // Both times are counted from the start of the wait, not from the arrival before.
        Outcome outcome = run_waits({{begun, c.begins}, {rest, c.rest}}, true, limits);
        EXPECT_EQ(outcome.protocol, c.protocol);
    }
}

TEST(KeyReader, CutsEachPressOutWhole)
{
    // A private sequence that fills a whole piece, so that what breaks it off
    // comes right at a piece's end.
    const std::string LONG_ANSWER = "\x1b[?" + std::string(LONGEST_PIECE - 3, '6');
    // One stream and the exact pieces it must be cut into. The keys and answers lists run in
    // parallel, one flag for each piece.
    struct Case {
        const char* name;
        std::string stream;             // then the time runs out
        std::vector<std::string> keys;  // every piece, in order
        std::vector<bool> answers;      // which of them came from the terminal
        bool answers_expected = false;  // our questions are still unanswered
    };
    // The long cases sit right at a piece's end. ESC [ and LONGEST_PIECE - 2 digits fill a piece
    // exactly, so the ~ that follows becomes a piece of its own. ESC _ G and LONGEST_PIECE - 4
    // letters are one byte short, so the next ESC would be the last to fit. That ESC may start the
    // terminator or a new key, and it must go with the byte after it: ESC backslash comes out as
    // the answer's second piece, ESC [ A as an arrow.
    const Case cases[] = {
        {"plain, arrow, F1, UTF-8", "a" + UP + "\x1bOP\xc3\xa9\xf0\x9f\x98\x80",
         {"a", UP, "\x1bOP", "\xc3\xa9", "\xf0\x9f\x98\x80"}, {false, false, false, false, false}},
        {"Escape then an arrow", "\x1b\x1b[B", {"\x1b", "\x1b[B"}, {false, false}},
        {"Escape last", "z\x1b", {"z", "\x1b"}, {false, false}},
        {"Alt and a key", "\x1bx", {"\x1bx"}, {false}},
        {"Alt and _, then a key", "\x1b_x\x1b_\x1b[A", {"\x1b_", "x", "\x1b_", UP}, {false, false, false, false}},
        {"F5 and a modified arrow", "\x1b[15~\x1b[1;5C", {"\x1b[15~", "\x1b[1;5C"}, {false, false}},
        {"late answers are no keys", KITTY_OK + "\x1b[?62;4c" + "k", {KITTY_OK, "\x1b[?62;4c", "k"},
         {true, true, false}, true},
        {"Alt and _, then G, with no answer awaited", "\x1b_G\x1b_Gi=1;OK\x1b\\",
         {"\x1b_", "G", "\x1b_", "G", "i", "=", "1", ";", "O", "K", "\x1b\\"}, std::vector<bool>(11, false)},
        {"Alt and _, then G, while an answer is awaited, is taken for one", "\x1b_G" "x\x1b\\", {"\x1b_Gx\x1b\\"},
         {true}, true},
        {"F1 to F5 of the Linux console", "\x1b[[A\x1b[[E\x1b[[", {"\x1b[[A", "\x1b[[E", "\x1b[["},
         {false, false, false}},
        {"a broken sequence gives way to the next", "\x1b[1\x1b[A", {"\x1b[1", UP}, {false, false}},
        {"Alt and [, then Enter", "\x1b[\r", {"\x1b[", "\r"}, {false, false}},
        // U+0905 and U+0800: a first byte of E0 begins three bytes.
        {"Devanagari and the first character of three bytes", "\xe0\xa4\x85\xe0\xa0\x80",
         {"\xe0\xa4\x85", "\xe0\xa0\x80"}, {false, false}},
        {"cut-short UTF-8", "\xe2\x82" "a\xc3", {"\xe2\x82", "a", "\xc3"}, {false, false, false}},
        {"a stray continuation byte after a whole character", "\xc3\xa9\x80\xf0\x9f\x98\x80\x80",
         {"\xc3\xa9", "\x80", "\xf0\x9f\x98\x80", "\x80"}, {false, false, false, false}},
        {"a stray continuation byte after a character of three bytes", "\xe2\x82\xac\x80",
         {"\xe2\x82\xac", "\x80"}, {false, false}},
        {"a byte that begins no character", "\xf8\x80\x80\x80", {"\xf8", "\x80", "\x80", "\x80"},
         {false, false, false, false}},
        {"a sequence with an intermediate byte (a space) is one", "\x1b[2 @x", {"\x1b[2 @", "x"}, {false, false}},
        {"a key's sequence broken off while an answer is awaited stays a key", "\x1b[4\x1b[A", {"\x1b[4", UP},
         {false, false}, true},
        {"a sequence as long as a piece ends there", "\x1b[" + std::string(LONGEST_PIECE - 2, '1') + "~x",
         {"\x1b[" + std::string(LONGEST_PIECE - 2, '1'), "~", "x"}, {false, false, false}},
        {"an answer without its terminator ends at the next piece", "\x1b_Gi=1;OK" + UP, {"\x1b_Gi=1;OK", UP},
         {true, false}, true},
        {"a long answer broken off right at a part's end", "\x1b_G" + std::string(LONGEST_PIECE - 4, 'A') + UP,
         {"\x1b_G" + std::string(LONGEST_PIECE - 4, 'A'), UP}, {true, false}, true},
        {"a long answer that fills a part, then its terminator", "\x1b_G" + std::string(LONGEST_PIECE - 4, 'A') +
         "\x1b\\k", {"\x1b_G" + std::string(LONGEST_PIECE - 4, 'A'), "\x1b\\", "k"}, {true, true, false}, true},
        {"an answer as long as a piece, broken off there", LONG_ANSWER + "\x1b" "x", {LONG_ANSWER, "\x1bx"},
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyReader reader;
        // This changes how the same bytes are cut: ESC _ G is Alt and _ followed by a G when no
        // answer is awaited, but the beginning of one answer when it is.
        reader.expect_answers(c.answers_expected);
        std::vector<std::string> keys;
        std::vector<bool> answers;
        // Has to run after each finished piece and before the reader takes another byte. Any kind
        // other than a key counts as coming from the terminal.
        auto keep = [&] {
            keys.emplace_back(reader.piece());
            answers.push_back(reader.kind() != PieceKind::key);
        };
        for (char b : c.stream) {
            // A byte may have to be offered twice. With ESC [ 1 held, a new ESC ends that piece
            // without belonging to it, so the piece is kept and the same ESC is given again to
            // begin the next one. Without the second offer, the arrow after a broken sequence
            // would lose its first byte.
            for (;;) {
                KeyReader::Step step = reader.take(static_cast<unsigned char>(b));
                if (step == KeyReader::Step::more) {
                    break;
                }
                keep();
                // Here the byte was the last of the piece and is used up; offering it again would
                // count it twice.
                if (step == KeyReader::Step::ended) {
                    break;
                }
            }
        }
        // Gives out what was still open at the end of the stream, such as the lone ESC of "z\x1b";
        // it returns false when nothing was left.
        if (reader.time_up()) {
            keep();
        }
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(keys.size(), c.keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(shown(keys[i]), shown(c.keys[i])) << "piece " << i;
        }
        EXPECT_EQ(answers, c.answers);
    }
}

namespace {

// A gap between arrivals: a limit plus or minus a little, or a time of its own.
struct Gap {
    // Names one of the limits by pointer to member, or is null for a time of its own. The cases
    // thus follow the limits when their defaults change: {key_tail, -1ms} stays one millisecond
    // inside.
    milliseconds TimeLimits::*limit;
    milliseconds offset;
    milliseconds of(const TimeLimits& limits) const { return (limit ? limits.*limit : 0ms) + offset; }
};
constexpr Gap after(milliseconds time)
{
    // With no limit named, the offset alone is the gap.
    return {nullptr, time};
}

// Twelve bytes, 600 high and 800 wide. A cut at 9 falls after the 8, which leaves "00t" to come
// out as three keys when the rest arrives too late.
const std::string SIZE_ANSWER = "\x1b[4;600;800t";

} // namespace

// The waits over the default limits, with the stream cut in two at every
// point (or at the points given) and the parts the given gap apart, the
// first one the given time after the questions or the start of the wait. The user
// then types x, long after: it must come last, as the one key after those
// listed. A limit made shorter or longer fails the cases on its far side.
TEST(TerminalWaits, EverySplitAndEveryDelayAroundEachLimit)
{
    const TimeLimits limits;
    struct Case {
        const char* name;
        // True when the questions are sent before the wait; false for a plain wait for keys, where
        // no answer is expected.
        bool ask;
        std::string stream;
        // Offsets into the whole stream, in rising order, since each part is taken from the cut
        // before it. Cuts at 4, 9 and 15 make four parts.
        std::vector<std::size_t> cuts; // none: in two, at every point
        Gap first;         // before the first part
        Gap between;       // between the parts
        // Without the final x, which the loop below adds to every case.
        std::vector<std::string> keys;
        const char* protocol = "none";
        int width = 0;
        int height = 0;
    };
    const auto key_tail = &TimeLimits::key_tail;
    const auto first_answer = &TimeLimits::first_answer;
    const auto answer_piece = &TimeLimits::answer_piece;
    const auto answer_total = &TimeLimits::answer_total;
    const std::string sixel_answer = SIZE_ANSWER + SIXEL_DA;
    // Cases come in pairs around a limit. Four parts 900 ms apart, starting at 300 ms, end at 3000
    // ms and are heard; starting at 301 ms they end at 3001 ms, and the last part falls apart into
    // keys. The size is still known there, as its answer was whole by then. When the size answer
    // itself breaks off, its tail becomes keys and the protocol stays "none", yet the sixel answer
    // behind it is still recognised and yields no keys.
    const Case cases[] = {
        // Keys: the rest of a sequence is waited for key_tail.
        {"an arrow", false, UP, {}, after(0ms), {key_tail, 0ms}, {UP}},
        {"an arrow over a slow link", false, UP, {}, after(0ms), after(40ms), {UP}},
        {"an arrow split past the key tail", false, UP, {1}, after(0ms), {key_tail, 1ms}, {"\x1b", "[", "A"}},
        {"an arrow with a person's pause in it", false, UP, {2}, after(0ms), after(60ms), {"\x1b[", "A"}},
        {"F5", false, "\x1b[15~", {}, after(0ms), {key_tail, -1ms}, {"\x1b[15~"}},
        {"a character in UTF-8", false, "\xe2\x82\xac", {}, after(0ms), {key_tail, 0ms}, {"\xe2\x82\xac"}},
        {"Escape, then an arrow", false, "\x1b" + UP, {1}, after(0ms), after(300ms), {"\x1b", UP}},
        {"Alt and _, then a key within a second", false, "\x1b_x", {2}, after(0ms), {answer_piece, -1ms},
         {"\x1b_", "x"}},
        {"Alt and _, then a key at once", false, "\x1b_x", {}, after(0ms), after(0ms), {"\x1b_", "x"}},
        {"Alt and _, then an arrow", false, "\x1b_" + UP, {2}, after(0ms), after(200ms), {"\x1b_", UP}},
        {"Alt and _, then G within a second", false, "\x1b_G", {2}, after(0ms), {answer_piece, -1ms},
         {"\x1b_", "G"}},
        {"Alt and _, then G, after the answers came", true, SIXEL_DA + "\x1b_G", {11}, after(0ms), after(300ms),
         {"\x1b_", "G"}, "sixel"},
        {"F1 of the Linux console", false, "\x1b[[A", {}, after(0ms), {key_tail, -1ms}, {"\x1b[[A"}},
        // Answers: the first within first_answer, each further piece within
        // answer_piece, all within answer_total; never a key.
        {"a sixel terminal's answer", true, sixel_answer, {}, {first_answer, 0ms}, {answer_piece, 0ms}, {}, "sixel",
         800, 600},
        {"a sixel terminal's answer over a slow link", true, sixel_answer, {}, after(700ms), after(900ms), {},
         "sixel", 800, 600},
        {"a kitty terminal's answer", true, KITTY_OK + "\x1b[?62;c", {}, after(0ms), {answer_piece, -1ms}, {},
         "kitty"},
        {"a key cut out while asking stays whole", true, "\x1b[G", {2}, after(0ms), {answer_piece, 56ms},
         {"\x1b[", "G"}},
        {"keys typed meanwhile", true, "a" + SIZE_ANSWER + "\x1b" "b" + SIXEL_DA, {}, after(0ms), after(300ms),
         {"a", "\x1b" "b"}, "sixel", 800, 600},
        {"the size answer split past the piece limit", true, sixel_answer, {9}, after(0ms), {answer_piece, 1ms},
         {"0", "0", "t"}},
        {"the size answer split 1.1 s apart", true, sixel_answer, {9}, after(0ms), after(1100ms), {"0", "0", "t"}},
        {"an answer in four pieces, within its time in all", true, sixel_answer, {4, 9, 15}, after(300ms),
         after(900ms), {}, "sixel", 800, 600},
        {"an answer in four pieces, past its time in all", true, sixel_answer, {4, 9, 15}, after(301ms),
         after(900ms), {"6", "2", ";", "4", ";", "2", "2", "c"}, "none", 800, 600},
        // Late: past first_answer the picture is not drawn, but the answer,
        // however split, is still no key.
        {"an answer just in time", true, sixel_answer, {}, {first_answer, 0ms}, after(0ms), {}, "sixel", 800, 600},
        {"an answer late", true, sixel_answer, {}, {first_answer, 1ms}, {answer_piece, 0ms}, {}},
        {"an answer late on a slow link", true, sixel_answer, {}, after(1100ms), after(900ms), {}},
        {"an answer at the last moment in all", true, sixel_answer, {4, 9, 15}, {answer_total, -2700ms}, after(900ms),
         {}, "sixel", 800, 600},
        {"the Escape key while a late answer is awaited", true, "\x1b", {}, after(2000ms), after(0ms), {"\x1b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::size_t>> splits;
        for (std::size_t cut = 1; cut < c.stream.size() && c.cuts.empty(); ++cut) {
            splits.push_back({cut});
        }
        // Covers the cuts a case gives, and also a stream of one byte, which has no point to cut
        // at: the empty list then makes one run with the stream in a single part.
        if (!c.cuts.empty() || splits.empty()) {
            splits.push_back(c.cuts);
        }
        for (const auto& cuts : splits) {
            std::vector<ScriptedInput::Arrival> script;
            milliseconds at = c.first.of(limits);
            std::size_t from = 0;
            for (std::size_t cut : cuts) {
                // Arrival times add up from the start of the wait: a first gap of 300 ms and 900
                // ms between parts give 300, 1200, 2100 and 3000.
                script.push_back({at, c.stream.substr(from, cut - from)});
                from = cut;
                at += c.between.of(limits);
            }
            script.push_back({at, c.stream.substr(from)});
            // Shows that the run left nothing behind: a sequence or answer still held open would
            // swallow the x or join it to other bytes.
            script.push_back({at + 5000ms, "x"});
            Outcome outcome = run_waits(script, c.ask, limits);
            std::string where = "cut after byte";
            for (std::size_t cut : cuts) {
                where += " " + std::to_string(cut);
            }
            std::vector<std::string> keys = c.keys;
            keys.push_back("x");
            // Keys are compared as lists, not joined as in the first test, because here it matters
            // whether ESC [ A came out as one key or as three.
            std::vector<std::string> shown_keys, shown_expected;
            for (const auto& k : outcome.keys) {
                shown_keys.push_back(shown(k));
            }
            for (const auto& k : keys) {
                shown_expected.push_back(shown(k));
            }
            ASSERT_EQ(shown_keys, shown_expected) << where;
            ASSERT_EQ(outcome.protocol, c.protocol) << where;
            // Checked apart from the protocol, since a size can be known when no protocol is.
            ASSERT_EQ(outcome.width, c.width) << where;
            ASSERT_EQ(outcome.height, c.height) << where;
        }
    }
}
