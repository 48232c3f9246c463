// A terminal for the waits in platform/terminal_input.h: its bytes arrive
// at given moments, and its clock moves only to the next arrival or to the
// deadline a read gives, so a test or a fuzz target runs any delay at once.
#pragma once

#include "platform/terminal_input.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// The terminal's bytes at given moments, and a clock that moves only to the
// next arrival or to the deadline a read gives.
class ScriptedInput final : public TimedInput {
public:
    struct Arrival {
        std::chrono::milliseconds at;
        std::string bytes;
    };
    explicit ScriptedInput(std::vector<Arrival> script) : script_(std::move(script)) {}

    InputTime now() override { return now_; }

    std::ptrdiff_t read(unsigned char* bytes, std::size_t size, std::optional<InputTime> until) override
    {
        ++reads_;
        if (!queued_.empty()) { // read before and put back, as the console does
            std::size_t count = std::min(size, queued_.size());
            std::memcpy(bytes, queued_.data(), count);
            queued_.erase(0, count);
            return static_cast<std::ptrdiff_t>(count);
        }
        while (next_ < script_.size() && offset_ == script_[next_].bytes.size()) {
            ++next_;
            offset_ = 0;
        }
        if (next_ < script_.size()) {
            InputTime at = InputTime{} + script_[next_].at;
            if (!until || at <= *until) {
                now_ = std::max(now_, at);
                const std::string& piece = script_[next_].bytes;
                std::size_t count = std::min(size, piece.size() - offset_);
                std::memcpy(bytes, piece.data() + offset_, count);
                offset_ += count;
                return static_cast<std::ptrdiff_t>(count);
            }
        }
        if (until) {
            now_ = std::max(now_, *until);
            return -1;
        }
        return 0; // the script is over: the end of input
    }

    void put_back(const std::string& bytes) { queued_.insert(0, bytes); }
    std::size_t reads() const { return reads_; }

private:
    std::vector<Arrival> script_;
    std::size_t next_ = 0;
    std::size_t offset_ = 0;
    std::string queued_;
    InputTime now_{};
    std::size_t reads_ = 0;
};

// What a run of the waits gave: the keys in order, and what the answers said.
struct Outcome {
    std::vector<std::string> keys;
    std::string protocol = "none"; // "sixel", "kitty" or "none"
    int width = 0;
    int height = 0;
};

// As the program does it: with ask, the questions go out at 0 and the answers
// are read; then key waits follow one another until the input ends.
inline Outcome run_waits(const std::vector<ScriptedInput::Arrival>& script, bool ask, const TimeLimits& limits,
                         std::size_t max_keys = 100)
{
    ScriptedInput input(script);
    Outcome outcome;
    bool expected = false;
    if (ask) {
        AnswerReader answers = read_answers(input, limits);
        // Whole keys, each a press of its own.
        outcome.keys = answers.take_key_presses();
        expected = !answers.complete();
        outcome.protocol = answers.sixel() ? "sixel" : answers.kitty() ? "kitty" : "none";
        outcome.width = answers.pixel_width();
        outcome.height = answers.pixel_height();
    }
    for (std::size_t waits = 0; waits <= max_keys; ++waits) {
        KeyPress press = take_key_press(input, limits, expected);
        expected = expected && !press.answers_in;
        if (press.next) {
            input.put_back(std::string(1, static_cast<char>(*press.next)));
        }
        if (press.key.empty()) {
            break;
        }
        outcome.keys.push_back(press.key);
    }
    return outcome;
}
