#include "terminal_input.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr unsigned char ESC = 0x1B;

// Digits, ';' and '?' lie below this range, so parameters never end a sequence, while letters and
// '~' do.
bool is_final_byte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

// Numbers separated by ';'; false when anything else is in there.
template <typename Each>
bool for_each_parameter(std::string_view parameters, Each each)
{
    while (true) {
        std::size_t end = parameters.find(';');
        std::string_view one = parameters.substr(0, end);
        long value = 0;
        for (char c : one) {
            if (c < '0' || c > '9') {
                return false;
            }
            // Stops growing at six digits: 99999 can still become 999999, later digits are checked
            // but ignored. That keeps the value within long here and within int in sort_piece().
            value = value < 100000 ? value * 10 + (c - '0') : value;
        }
        // An empty parameter counts as 0. Values before a bad one have already been handed over
        // when false is returned, so a caller that needs all or nothing must test the result.
        each(value);
        if (end == std::string_view::npos) {
            return true;
        }
        parameters.remove_prefix(end + 1);
    }
}

} // namespace

// ESC [ 4 ; height ; width t, the size report, so far (no final byte yet).
bool KeyReader::size_report_so_far() const
{
    if (state_ != State::csi || private_csi_ || continuation_) {
        return false;
    }
    // Without a continuation the csi state holds at least ESC and '[', so substr(2) stays in
    // range.
    std::string_view parameters = current_.view().substr(2);
    if (parameters.empty() || parameters[0] != '4') {
        return false;
    }
    // ESC [ 4 and ESC [ 4 ; 480 pass, ESC [ 45 does not: the 4 must be the whole first parameter.
    return std::all_of(parameters.begin(), parameters.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; }) &&
           (parameters.size() == 1 || parameters[1] == ';');
}

bool KeyReader::inside_answer() const
{
    if (ended_ && !continuation_) {
        return carry_escape_ && answers_expected_; // an ESC that may begin the next answer
    }
    if (state_ == State::apc || state_ == State::apc_escape || (state_ == State::csi && private_csi_)) {
        return true;
    }
    if (!answers_expected_ || current_.empty()) {
        return false;
    }
    // ESC and ESC [ begin keys as well as answers, so they count only while answers are expected.
    // A next byte of 1, as in a modified arrow key, already rules an answer out.
    return state_ == State::escape || (state_ == State::csi && (current_ == "\x1b[" || size_report_so_far()));
}

// Clearing is put off until the next byte arrives, so that an ended piece stays readable in
// current_ and kind_.
void KeyReader::begin_if_ended()
{
    if (!ended_) {
        return;
    }
    ended_ = false;
    current_.clear();
    kind_ = PieceKind::key;
    if (continuation_) {
        return; // state_ goes on inside the long answer
    }
    private_csi_ = false;
    state_ = State::start;
    if (carry_escape_) {
        carry_escape_ = false;
        current_.start_with(static_cast<char>(ESC));
        state_ = State::escape;
    }
}

KeyReader::Step KeyReader::end(PieceKind kind)
{
    // Any part of an answer that was split for length becomes other_answer, so it is never read as
    // a whole one.
    kind_ = continuation_ && kind != PieceKind::key ? PieceKind::other_answer : kind;
    ended_ = true;
    return Step::ended;
}

// The final byte of a sequence. A long answer passed on in parts ends here
// too, and its last part is an answer of no use, whatever its final byte.
KeyReader::Step KeyReader::finish(PieceKind kind)
{
    Step step = end(kind);
    continuation_ = false;
    return step;
}

KeyReader::Step KeyReader::take(unsigned char byte)
{
    begin_if_ended();
    switch (state_) {
    case State::start:
        return take_first(byte);
    case State::escape:
        return take_after_escape(byte);
    case State::ss3:
    case State::console_function:
        current_ += static_cast<char>(byte);
        return end(PieceKind::key);
    case State::utf8:
        return take_utf8(byte);
    case State::csi:
        return take_csi(byte);
    case State::apc:
        return take_apc(byte);
    case State::apc_escape:
        return take_apc_escape(byte);
    }
    return Step::more;
}

KeyReader::Step KeyReader::take_first(unsigned char byte)
{
    current_.start_with(static_cast<char>(byte));
    if (byte == ESC) {
        state_ = State::escape;
        return Step::more;
    }
    if (byte >= 0xC0 && byte < 0xF8) {
        utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        state_ = State::utf8;
        return Step::more;
    }
    return end(PieceKind::key);
}

KeyReader::Step KeyReader::take_after_escape(unsigned char byte)
{
    if (byte == ESC) {
        end(PieceKind::key); // the Escape key, then something new
        return Step::ended_before;
    }
    current_ += static_cast<char>(byte);
    if (byte == '[') {
        state_ = State::csi;
        return Step::more;
    }
    if (byte == 'O') {
        state_ = State::ss3;
        return Step::more;
    }
    // ESC _ begins an answer of ours only while one is awaited; otherwise it
    // is Alt and _, whatever follows.
    if (byte == '_' && answers_expected_) {
        state_ = State::apc;
        return Step::more;
    }
    return end(PieceKind::key); // Alt and a key
}

KeyReader::Step KeyReader::take_utf8(unsigned char byte)
{
    if ((byte & 0xC0) != 0x80) {
        end(PieceKind::key); // a cut-short character is still a press
        return Step::ended_before;
    }
    current_ += static_cast<char>(byte);
    return --utf8_left_ == 0 ? end(PieceKind::key) : Step::more;
}

KeyReader::Step KeyReader::take_csi(unsigned char byte)
{
    if (byte == ESC || byte < 0x20) {
        // Broken off: what came so far is a key unless only an answer looks so.
        continuation_ = false;
        if (current_.empty()) { // a long answer broken off right after a part: no piece
            private_csi_ = false;
            state_ = State::start;
            return take(byte);
        }
        bool answer = private_csi_ || (answers_expected_ && current_.size() > 3 && size_report_so_far());
        end(answer ? PieceKind::other_answer : PieceKind::key);
        return Step::ended_before;
    }
    bool first = current_.size() == 2 && !continuation_;
    current_ += static_cast<char>(byte);
    if (first && byte == '?') {
        private_csi_ = true;
    }
    if (first && byte == '[') {
        state_ = State::console_function; // F1 to F5 on the Linux console: ESC [ [ A to E
        return Step::more;
    }
    if (is_final_byte(byte)) {
        if (private_csi_) {
            return finish(byte == 'c' ? PieceKind::device_attributes : PieceKind::other_answer);
        }
        return finish(byte == 't' ? PieceKind::window_report : PieceKind::key);
    }
    if (current_.size() >= LONGEST_PIECE) {
        if (!private_csi_) {
            return end(PieceKind::key); // no answer of ours; the rest comes as keys
        }
        end(PieceKind::other_answer);
        continuation_ = true;
        return Step::ended;
    }
    return Step::more;
}

KeyReader::Step KeyReader::take_apc(unsigned char byte)
{
    if (current_ == "\x1b_" && !continuation_ && byte != 'G') {
        // Our answers are ESC _ G ...: this was Alt and _, and the byte
        // is the next key.
        end(PieceKind::key);
        return Step::ended_before;
    }
    current_ += static_cast<char>(byte);
    if (byte == ESC) {
        state_ = State::apc_escape;
    } else if (current_.size() >= LONGEST_PIECE - 1) { // room left for ESC and backslash
        end(PieceKind::other_answer);
        continuation_ = true;
        return Step::ended;
    }
    return Step::more;
}

KeyReader::Step KeyReader::take_apc_escape(unsigned char byte)
{
    if (byte == '\\') {
        current_ += static_cast<char>(byte);
        return finish(PieceKind::program_command);
    }
    // No string terminator: a broken answer, dropped; its ESC may begin
    // whatever comes next.
    current_.pop_back();
    continuation_ = false;
    if (current_.empty()) { // nothing of the answer left in this part
        current_.start_with(static_cast<char>(ESC));
        state_ = State::escape;
        private_csi_ = false;
        return take(byte);
    }
    carry_escape_ = true;
    kind_ = PieceKind::other_answer;
    ended_ = true;
    return Step::ended_before;
}

bool KeyReader::time_up()
{
    if (ended_) {
        // Read first, since begin_if_ended() clears the flag. Without a carried ESC nothing is
        // pending after an end, so no new piece is reported.
        bool carried = carry_escape_;
        continuation_ = false; // a long answer that stopped at a part's end
        begin_if_ended();      // a carried ESC on its own: the Escape key
        if (!carried) {
            return false;
        }
    }
    if (current_.empty()) {
        return false;
    }
    // ESC or ESC [ alone is not listed, so after silence it is a key even while answers are
    // expected.
    bool answer = state_ == State::apc || state_ == State::apc_escape || (state_ == State::csi && private_csi_) ||
                  continuation_ || (answers_expected_ && current_.size() > 3 && size_report_so_far());
    if (!continuation_ && current_ == "\x1b_") {
        answer = false; // Alt and _
    }
    continuation_ = false;
    kind_ = answer ? PieceKind::other_answer : PieceKind::key;
    ended_ = true;
    return true;
}

void AnswerReader::take(const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        take(bytes[i]);
    }
}

void AnswerReader::take(unsigned char byte)
{
    // One byte can end two pieces: after ESC _ G ESC, a further ESC ends the broken answer, then
    // the carried ESC as a key, and is taken on the third try.
    for (;;) { // a byte not taken begins the next piece
        KeyReader::Step step = reader_.take(byte);
        if (step == KeyReader::Step::more) {
            return;
        }
        sort_piece();
        if (step == KeyReader::Step::ended) {
            return;
        }
    }
}

void AnswerReader::time_up()
{
    if (reader_.time_up()) {
        sort_piece();
    }
}

std::vector<std::string> AnswerReader::take_key_presses()
{
    std::vector<std::string> keys;
    // The swap leaves keys_ empty, so the byte count goes back to 0 with it.
    keys.swap(keys_);
    key_bytes_ = 0;
    return keys;
}

std::string AnswerReader::take_keys()
{
    std::string joined;
    for (const std::string& key : take_key_presses()) {
        joined += key;
    }
    return joined;
}

void AnswerReader::sort_piece()
{
    std::string_view piece = reader_.piece();
    if (reader_.kind() != PieceKind::key) {
        // Even a dropped answer counts: it moves read_answers() from the first_answer limit to the
        // per-piece ones.
        heard_ = true;
    }
    switch (reader_.kind()) {
    case PieceKind::key:
        // Copied, because the view points into the reader's buffer, which the next byte
        // overwrites.
        keys_.emplace_back(piece);
        key_bytes_ += piece.size();
        return;
    // The substring drops ESC [ ? and the final c: ESC [ ? 62;4 c leaves "62;4", which yields 62
    // and then 4, so sixel_ is set.
    case PieceKind::device_attributes:
        // ESC [ ? Pp ; Pv ... c, where a parameter 4 means sixel graphics.
        for_each_parameter(piece.substr(3, piece.size() - 4), [this](long value) {
            if (value == 4) {
                sixel_ = true;
            }
        });
        complete_ = true;
        return;
    case PieceKind::window_report: {
        // ESC [ 4 ; height ; width t: the text area in pixels.
        long values[3] = {-1, 0, 0};
        int count = 0;
        bool numbers = for_each_parameter(piece.substr(2, piece.size() - 3), [&](long value) {
            if (count < 3) {
                values[count] = value;
            }
            ++count;
        });
        // Counting goes on past the three stored values, so a longer report fails here. ESC [
        // 4;480;640 t gives height 480 and width 640; one beginning with 8 is ignored.
        if (numbers && count == 3 && values[0] == 4) {
            pixel_height_ = static_cast<int>(values[1]);
            pixel_width_ = static_cast<int>(values[2]);
        }
        return;
    }
    case PieceKind::program_command:
        // Ours is answered by "G...;OK".
        if (piece.substr(0, 3) == "\x1b_G" && piece.find(";OK") != std::string_view::npos) {
            kitty_ = true;
        }
        return;
    case PieceKind::other_answer:
        return;
    }
}

AnswerReader read_answers(TimedInput& input, const TimeLimits& limits, std::string_view earlier)
{
    AnswerReader reader;
    // These bytes may already complete the answers, and then nothing is read. They do not count
    // towards total.
    reader.take(reinterpret_cast<const unsigned char*>(earlier.data()), earlier.size());
    const InputTime start = input.now();
    InputTime last_piece = start;
    std::size_t total = 0;
    while (!reader.complete() && total < ANSWER_LIMIT_BYTES) {
        bool answering = reader.inside_answer() || reader.heard_answer();
        // Until an answer shows, the deadline is fixed and typing cannot extend it. With the
        // default limits, a piece at 2500 ms would allow until 3500, but answer_total cuts that to
        // 3000.
        InputTime deadline = answering ? std::min(last_piece + limits.answer_piece, start + limits.answer_total)
                                       : start + limits.first_answer;
        if (input.now() >= deadline) {
            break;
        }
        unsigned char buffer[256];
        // The loop condition keeps the remaining allowance above zero, so at least one byte is
        // requested and the limit is never overrun.
        std::ptrdiff_t got = input.read(buffer, std::min(sizeof buffer, ANSWER_LIMIT_BYTES - total), deadline);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            continue; // time up or a signal: the clock decides
        }
        total += static_cast<std::size_t>(got);
        last_piece = input.now();
        reader.take(buffer, static_cast<std::size_t>(got));
    }
    // Nothing more is read, so a lone ESC still joins the keys and a half answer is dropped.
    reader.time_up();
    return reader;
}

KeyPress take_key_press(TimedInput& input, const TimeLimits& limits, bool answers_expected)
{
    KeyReader reader;
    reader.expect_answers(answers_expected);
    KeyPress press;
    InputTime piece_start{};
    InputTime last_byte{};
    auto key_done = [&] {
        if (reader.kind() == PieceKind::device_attributes) {
            press.answers_in = true; // every question is answered now
            reader.expect_answers(false);
        }
        if (reader.kind() != PieceKind::key) {
            return false; // a terminal's late answer to a question we asked: no key
        }
        press.key = reader.piece();
        return true;
    };
    for (;;) {
        std::optional<InputTime> until;
        if (reader.pending()) {
            until = reader.inside_answer() ? std::min(last_byte + limits.answer_piece, piece_start + limits.answer_total)
                                           : last_byte + limits.key_tail;
        }
        unsigned char byte = 0;
        std::ptrdiff_t got = input.read(&byte, 1, until);
        if (got < 0 && until && input.now() < *until) {
            continue; // a signal: the rest of a piece is waited for the whole time
        }
        if (got <= 0) {
            // Nothing more of this piece: a lone ESC is the Escape key.
            if (reader.pending() && reader.time_up() && key_done()) {
                return press;
            }
            if (got == 0) {
                return press;
            }
            continue;
        }
        InputTime now = input.now();
        if (!reader.pending()) {
            piece_start = now;
        }
        last_byte = now;
        for (;;) { // a byte not taken begins the next piece
            KeyReader::Step step = reader.take(byte);
            if (step == KeyReader::Step::more) {
                break;
            }
            bool pressed = key_done();
            if (step == KeyReader::Step::ended_before) {
                if (pressed) {
                    press.next = byte;
                    return press;
                }
                piece_start = now;
                continue;
            }
            if (pressed) {
                return press;
            }
            break;
        }
    }
}
