// What a terminal sends us, cut into its pieces: key presses (an escape
// sequence or a UTF-8 character counts as one) and the terminal's own answers
// to our questions. Pure byte-in, pieces-out code with no system calls and
// bounded memory, so that every split of the bytes can be tested in-process
// and fuzzed. The waits around them (how long to wait for the rest of a key
// or an answer) are here too, over a TimedInput, so that tests can drive
// them with a clock of their own.
#pragma once

#include "timing.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PieceKind {
    key,               // something the user typed
    device_attributes, // ESC [ ? ... c
    window_report,     // ESC [ ... t, an answer to a window size question
    program_command,   // ESC _ ... ESC \ (kitty graphics answers); keys never send one
    other_answer,      // answer-shaped but none of ours, cut short or too long: dropped whole
};

// Longest piece kept whole. Longer answers are passed on in parts of this
// size, all marked as answers; a key is never this long.
inline constexpr std::size_t LONGEST_PIECE = 256;

class KeyReader {
public:
    enum class Step {
        more,       // the byte was taken; the piece goes on
        ended,      // the byte was taken and ends the piece
        ended_before // the piece ended before this byte, which was not taken
    };

    // Takes the next byte. After ended or ended_before the piece is in
    // piece() and kind() until the next call of take() or time_up().
    Step take(unsigned char byte);

    // No more bytes came within the wait for the rest of a piece. Returns
    // true when that ends a piece (then in piece() and kind()): a lone ESC is
    // the Escape key, a half answer is still an answer and is dropped.
    bool time_up();

    // True while a piece has begun and not ended.
    bool pending() const { return carry_escape_ || (!current_.empty() && !ended_); }

    // While answers to our questions are still to come, whatever has begun
    // the way one of them begins (a lone ESC, ESC [, the size report's
    // ESC [ 4 ;) is waited for as long as an answer, however it is split.
    // ESC _ begins an answer only then: otherwise it is Alt and _.
    void expect_answers(bool expected) { answers_expected_ = expected; }

    // True while what has begun can be a terminal's answer, so a caller
    // waiting for one knows to wait for the rest of it.
    bool inside_answer() const;

    std::string_view piece() const { return current_.view(); }
    PieceKind kind() const { return kind_; }

private:
    enum class State { start, escape, csi, ss3, console_function, apc, apc_escape, utf8 };

    // The piece so far, in place: reading keys never allocates.
    class Buffer {
    public:
        void clear() { size_ = 0; }
        void start_with(char c)
        {
            bytes_[0] = c;
            size_ = 1;
        }
        Buffer& operator+=(char c)
        {
            if (size_ < sizeof bytes_) {
                bytes_[size_++] = c;
            }
            return *this;
        }
        void pop_back() { --size_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        std::string_view view() const { return {bytes_, size_}; }
        bool operator==(std::string_view other) const { return view() == other; }

    private:
        char bytes_[LONGEST_PIECE];
        std::size_t size_ = 0;
    };

    Step take_first(unsigned char byte);
    Step take_after_escape(unsigned char byte);
    Step take_utf8(unsigned char byte);
    Step take_csi(unsigned char byte);
    Step take_apc(unsigned char byte);
    Step take_apc_escape(unsigned char byte);
    Step end(PieceKind kind);
    Step finish(PieceKind kind);
    void begin_if_ended();
    bool size_report_so_far() const;

    State state_ = State::start;
    Buffer current_;
    PieceKind kind_ = PieceKind::key;
    bool ended_ = false;
    bool private_csi_ = false;  // ESC [ ? ...: keys never send one
    bool continuation_ = false; // the rest of an answer too long to keep whole
    bool carry_escape_ = false; // an ESC that ended a broken answer begins the next piece
    bool answers_expected_ = false;
    int utf8_left_ = 0;
};

// Sorts what the terminal sends while we wait for its answers to our
// questions (the kitty graphics query, the text area size, and the device
// attributes, whose answer comes last): answers are read, everything else
// comes out as keys, in order.
class AnswerReader {
public:
    AnswerReader() { reader_.expect_answers(true); }
    void take(const unsigned char* bytes, std::size_t count);
    void take(unsigned char byte);
    // No more bytes within the wait: a lone ESC is a key, a half answer is dropped.
    void time_up();

    // The device attributes answer, which ends the questions, is in.
    bool complete() const { return complete_; }
    // An answer has begun and not ended: worth waiting for the rest.
    bool inside_answer() const { return reader_.inside_answer(); }
    // Some answer has come, so the terminal is answering: worth waiting for the rest.
    bool heard_answer() const { return heard_; }

    bool sixel() const { return sixel_; }
    bool kitty() const { return kitty_; }
    // Text area in pixels from ESC [ 4 ; height ; width t; 0 when not told.
    int pixel_width() const { return pixel_width_; }
    int pixel_height() const { return pixel_height_; }

    // The keys the user typed meanwhile, each whole, in the order they came.
    // The caller takes them away, which keeps this bounded.
    std::vector<std::string> take_key_presses();
    // The same, one after the other.
    std::string take_keys();
    std::size_t buffered() const { return key_bytes_ + reader_.piece().size(); }

private:
    void sort_piece();

    KeyReader reader_;
    std::vector<std::string> keys_;
    std::size_t key_bytes_ = 0;
    bool complete_ = false;
    bool heard_ = false;
    bool sixel_ = false;
    bool kitty_ = false;
    int pixel_width_ = 0;
    int pixel_height_ = 0;
};

// The waits, over whatever gives bytes and the time: standard input and the
// steady clock in the program, a script of bytes at given moments in tests.
using InputClock = std::chrono::steady_clock;
using InputTime = InputClock::time_point;

class TimedInput {
public:
    virtual ~TimedInput() = default;
    virtual InputTime now() = 0;
    // Reads up to size bytes, waiting no later than until (for good without
    // one). Returns the count, 0 at the end of input or on an error, and -1
    // when the time came first or a signal cut the wait short.
    virtual std::ptrdiff_t read(unsigned char* bytes, std::size_t size, std::optional<InputTime> until) = 0;
};

// An answer's bytes are read within this, so that a broken or hostile
// answer cannot hold the run.
inline constexpr std::size_t ANSWER_LIMIT_BYTES = 16384;

// Reads the answers to the questions just sent, until the device attributes
// answer or a limit: first_answer for one to begin, then answer_piece for
// each further piece, answer_total and ANSWER_LIMIT_BYTES in all. earlier:
// bytes read before and not yet taken, which come first. Keys typed
// meanwhile are in the reader's take_key_presses(), each whole.
AnswerReader read_answers(TimedInput& input, const TimeLimits& limits, std::string_view earlier = {});

struct KeyPress {
    std::string key;                   // empty when the input ended first
    std::optional<unsigned char> next; // a byte read past the key: it begins what comes next
    bool answers_in = false;           // the device attributes answer came meanwhile
};

// Reads one byte at a time until one key press is complete: the rest of a
// key's sequence is waited for key_tail, the rest of an answer answer_piece
// (answer_total in all), and answers are dropped. With answers_expected,
// our questions have not all been answered yet, so anything that begins as
// an answer does is waited for as an answer.
KeyPress take_key_press(TimedInput& input, const TimeLimits& limits, bool answers_expected);
