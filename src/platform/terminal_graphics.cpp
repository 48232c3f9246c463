#include "terminal_graphics.h"

#include "console_internal.h"
#include "terminal_image.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long enough for a local terminal or a nearby host to answer; short enough
// that a terminal which ignores us costs nothing noticeable.
constexpr int ANSWER_TIMEOUT_MS = 100;
constexpr unsigned IMAGE_ID = 1853;

// The kitty query (a 1 x 1 image that is checked, not kept) goes first: every
// terminal answers the device attributes request, so that answer marks the
// end of whatever else is coming. The carriage return and line erase remove
// the query's text from terminals that print what they do not understand.
constexpr std::string_view QUERIES = "\x1b_Gi=1852,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c\r\x1b[2K";
constexpr std::string_view OPEN_SCREEN = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
// Deletes the picture (IMAGE_ID) with its data.
constexpr char KITTY_DELETE[] = "\x1b_Ga=d,d=I,i=1853,q=2\x1b\\";
constexpr char STRING_END[] = "\x1b\\";
constexpr char LEAVE_SCREEN[] = "\x1b[?1049l\x1b[?25h";

volatile std::sig_atomic_t open_protocol = static_cast<int>(TerminalPixels::none);

void write_all(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

void write_all(std::string_view text)
{
    write_all(text.data(), text.size());
}

// Runs at exit and from signal handlers: write() only. A signal may come in
// the middle of the picture, so the string it was in is ended first.
void leave_picture()
{
    int saved_errno = errno;
    if (open_protocol != static_cast<int>(TerminalPixels::none)) {
        write_all(STRING_END, sizeof STRING_END - 1);
    }
    if (open_protocol == static_cast<int>(TerminalPixels::kitty)) {
        write_all(KITTY_DELETE, sizeof KITTY_DELETE - 1);
    }
    if (open_protocol != static_cast<int>(TerminalPixels::none)) {
        write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    }
    open_protocol = static_cast<int>(TerminalPixels::none);
    errno = saved_errno;
}

bool same_terminal_on_both_ends()
{
    if (!console_input_is_terminal() || !isatty(STDOUT_FILENO)) {
        return false;
    }
    struct stat in{}, out{};
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

// Sorts what the terminal sends while we wait: its answers to our two
// queries, and anything else, which the user typed and which stays a key.
class AnswerReader {
public:
    void take(unsigned char byte);
    void finish(); // time is up: an unfinished key sequence is still a key
    bool complete() const { return state_ == State::done; }
    bool sixel() const { return sixel_; }
    bool kitty() const { return kitty_; }
    const std::string& keys() const { return keys_; }

private:
    enum class State { text, escape, csi, apc, apc_escape, done };
    void end_csi();
    void end_apc();

    State state_ = State::text;
    std::string sequence_;
    std::string keys_;
    bool sixel_ = false;
    bool kitty_ = false;
};

void AnswerReader::take(unsigned char byte)
{
    constexpr unsigned char ESC = 0x1B;
    constexpr std::size_t LONGEST_ANSWER = 256;
    switch (state_) {
    case State::done:
        keys_ += static_cast<char>(byte);
        return;
    case State::text:
        if (byte == ESC) {
            sequence_.assign(1, static_cast<char>(byte));
            state_ = State::escape;
        } else {
            keys_ += static_cast<char>(byte);
        }
        return;
    case State::escape:
        if (byte == '[') {
            sequence_ += '[';
            state_ = State::csi;
        } else if (byte == '_') {
            sequence_.clear();
            state_ = State::apc;
        } else if (byte == ESC) {
            keys_ += static_cast<char>(ESC); // the Escape key, then something new
        } else {
            keys_ += sequence_;
            keys_ += static_cast<char>(byte);
            state_ = State::text;
        }
        return;
    case State::csi:
        if (byte == ESC || byte < 0x20 || sequence_.size() > LONGEST_ANSWER) {
            keys_ += sequence_;
            state_ = State::text;
            take(byte);
            return;
        }
        sequence_ += static_cast<char>(byte);
        if (byte >= 0x40 && byte <= 0x7E) {
            end_csi();
        }
        return;
    case State::apc:
        if (byte == ESC) {
            state_ = State::apc_escape;
        } else if (sequence_.size() < LONGEST_ANSWER) {
            sequence_ += static_cast<char>(byte);
        }
        return;
    case State::apc_escape:
        if (byte == '\\') {
            end_apc();
        } else { // no string terminator: a broken answer, dropped
            state_ = State::escape;
            sequence_.assign(1, static_cast<char>(ESC));
            take(byte);
        }
        return;
    }
}

// Device attributes answer: ESC [ ? Pp ; Pv ... c, where a parameter 4 means
// sixel graphics. Every other control sequence comes from a key.
void AnswerReader::end_csi()
{
    state_ = State::text;
    if (sequence_.size() < 4 || sequence_[2] != '?' || sequence_.back() != 'c') {
        keys_ += sequence_;
        return;
    }
    std::string_view parameters(sequence_);
    parameters = parameters.substr(3, parameters.size() - 4);
    while (!parameters.empty()) {
        std::size_t end = parameters.find(';');
        if (parameters.substr(0, end) == "4") {
            sixel_ = true;
        }
        parameters = end == std::string_view::npos ? std::string_view{} : parameters.substr(end + 1);
    }
    state_ = State::done;
}

// Application program commands never come from keys. Ours is "G...;OK".
void AnswerReader::end_apc()
{
    state_ = State::text;
    if (!sequence_.empty() && sequence_[0] == 'G' && sequence_.find(";OK") != std::string::npos) {
        kitty_ = true;
    }
}

void AnswerReader::finish()
{
    if (state_ == State::escape || state_ == State::csi) {
        keys_ += sequence_;
    }
    if (state_ != State::done) {
        state_ = State::text;
    }
}

// Sends the queries and reads until the device attributes answer or the
// timeout; whatever was not an answer is queued as keys.
TerminalPixels ask_terminal()
{
    std::fflush(stdout);
    write_all(QUERIES);
    AnswerReader reader;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_TIMEOUT_MS);
    while (!reader.complete()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        unsigned char buffer[256];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            reader.take(buffer[i]);
        }
    }
    reader.finish();
    const std::string& keys = reader.keys();
    queue_pending_input(reinterpret_cast<const unsigned char*>(keys.data()), keys.size());
    // Sixel where both work: random dots take about 100 KB as sixel data
    // but 1.2 MB as uncompressed kitty RGB, which matters over a slow link.
    if (reader.sixel()) {
        return TerminalPixels::sixel;
    }
    return reader.kitty() ? TerminalPixels::kitty : TerminalPixels::none;
}

} // namespace

bool open_terminal_graphics()
{
    if (terminal_graphics_is_open()) {
        return true;
    }
    if (!same_terminal_on_both_ends()) {
        return false;
    }
    TerminalPixels protocol = ask_terminal();
    if (protocol == TerminalPixels::none) {
        return false;
    }
    open_protocol = static_cast<int>(protocol);
    set_console_restore_hook(leave_picture);
    write_all(OPEN_SCREEN);
    return true;
}

bool terminal_graphics_is_open()
{
    return open_protocol != static_cast<int>(TerminalPixels::none);
}

TerminalPixels terminal_graphics_protocol()
{
    return static_cast<TerminalPixels>(static_cast<int>(open_protocol));
}

void draw_terminal_graphics(const std::uint8_t* memory)
{
    if (!terminal_graphics_is_open()) {
        return;
    }
    std::fflush(stdout);
    std::string picture = "\x1b[H";
    picture += terminal_graphics_protocol() == TerminalPixels::kitty ? encode_kitty(memory, IMAGE_ID)
                                                                     : encode_sixel(memory);
    write_all(picture);
}

void close_terminal_graphics()
{
    if (!terminal_graphics_is_open()) {
        return; // the restore hook may belong to someone else now
    }
    std::fflush(stdout);
    leave_picture();
    set_console_restore_hook(nullptr);
}
