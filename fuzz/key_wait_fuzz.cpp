// The waits for keys and answers, on a scripted terminal whose clock jumps
// to each arrival: keys and our terminal's answers, each cut into pieces at
// points and after delays the input chooses, within what a key (key_tail)
// or an answer (answer_piece) may take, with a person's pause between them.
// Every key must come out whole and in order, and no answer as a key,
// however late or split.
#include "../tests/support/scripted_input.h"

#include "fuzz_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const KEYS[] = {"\x1b[A", "\x1b[1;5C", "\x1b[15~", "\x1bOP", "\x1bx", "\x1b", "\x1b_", "\x1b[",
                            "\xc3\xa9", "\xf0\x9f\x98\x80", "\r", "a", "_", "G", "4", ";", "t"};
// The answers to our three questions.
const char* const ANSWERS[] = {"\x1b_Gi=1852;OK\x1b\\", "\x1b_Gi=1852;ENOTSUPPORTED:no\x1b\\", "\x1b[?62;4;22c",
                               "\x1b[?63;1;2;4;6;9;15;16;22;28c", "\x1b[4;600;800t", "\x1b[4;316;484t"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const TimeLimits limits;
    const bool ask = data[0] & 1;
    FuzzBytes input(data + 1, size - 1);
    std::vector<ScriptedInput::Arrival> script;
    std::vector<std::string> keys;
    bool awaited = ask; // answers to our questions may still come
    std::chrono::milliseconds at{data[0] >> 1};
    while (!input.empty() && keys.size() < 64) {
        std::uint8_t op = input.next();
        std::string token;
        bool key = op % 3 != 0;
        // Answers nobody awaits (none asked, or after the device attributes
        // answer, which comes last) arrive whole, and only those that a key
        // could not begin.
        bool may_split = key || awaited;
        if (key) {
            token = KEYS[input.next() % (sizeof KEYS / sizeof *KEYS)];
        } else {
            token = ANSWERS[input.next() % (sizeof ANSWERS / sizeof *ANSWERS)];
            if (!awaited && token[1] == '_') {
                continue; // ESC _ G begun while no answer is awaited is Alt and _, then G
            }
            if (token[2] == '?' && token.back() == 'c') {
                awaited = false;
            }
        }
        // In up to three parts, each within the wait for the rest.
        std::vector<std::size_t> cuts;
        for (int i = op / 3 % 3; i > 0 && token.size() > 1 && may_split; --i) {
            cuts.push_back(1 + input.next() % (token.size() - 1));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<std::chrono::milliseconds> gaps;
        std::chrono::milliseconds span{0};
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            long limit = (key ? limits.key_tail : limits.answer_piece).count();
            gaps.emplace_back(input.next() * 4 % (limit + 1));
            span += gaps.back();
        }
        // An answer cut off by the limit on all the answers is not the
        // point here: such an answer begins after it.
        if (ask && !key && at < limits.answer_total && at + span >= limits.answer_total) {
            at = limits.answer_total + std::chrono::milliseconds(1);
        }
        std::size_t from = 0;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            script.push_back({at, token.substr(from, cuts[i] - from)});
            from = cuts[i];
            at += gaps[i];
        }
        script.push_back({at, token.substr(from)});
        if (key) {
            keys.push_back(token);
        }
        // A person's pause, longer than any wait for the rest of a piece.
        at += limits.answer_piece + std::chrono::milliseconds(1 + input.next() % 100);
    }
    Outcome outcome = run_waits(script, ask, limits, keys.size() + 1);
    if (outcome.keys != keys) {
        std::abort();
    }
    return 0;
}
