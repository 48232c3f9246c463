// What a terminal sends us, cut into its pieces: key presses (an escape
// sequence or a UTF-8 character counts as one) and the terminal's own answers
// to our questions. Pure byte-in, pieces-out code with no system calls and
// bounded memory, so that every split of the bytes can be tested in-process
// and fuzzed; the waiting and the time limits belong to the callers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

    // True while what has begun can only be a terminal's answer, so a caller
    // waiting for one knows to wait for the rest of it.
    bool inside_answer() const
    {
        bool answer_state =
            state_ == State::apc || state_ == State::apc_escape || (state_ == State::csi && private_csi_);
        return (!ended_ || continuation_) && answer_state;
    }

    std::string_view piece() const { return current_.view(); }
    PieceKind kind() const { return kind_; }

private:
    enum class State { start, escape, csi, ss3, apc, apc_escape, utf8 };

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

    Step end(PieceKind kind);
    void begin_if_ended();

    State state_ = State::start;
    Buffer current_;
    PieceKind kind_ = PieceKind::key;
    bool ended_ = false;
    bool private_csi_ = false;  // ESC [ ? ...: keys never send one
    bool continuation_ = false; // the rest of an answer too long to keep whole
    bool carry_escape_ = false; // an ESC that ended a broken answer begins the next piece
    int utf8_left_ = 0;
};

// Sorts what the terminal sends while we wait for its answers to our
// questions (the kitty graphics query, the text area size, and the device
// attributes, whose answer comes last): answers are read, everything else
// comes out as keys, in order.
class AnswerReader {
public:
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

    // Bytes the user typed meanwhile, in the order they came. The caller
    // takes them away with take_keys(), which keeps this bounded.
    std::string take_keys();
    std::size_t buffered() const { return keys_.size() + reader_.piece().size(); }

private:
    void sort_piece();

    KeyReader reader_;
    std::string keys_;
    bool complete_ = false;
    bool heard_ = false;
    bool sixel_ = false;
    bool kitty_ = false;
    int pixel_width_ = 0;
    int pixel_height_ = 0;
};
