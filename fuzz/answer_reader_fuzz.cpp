// The reader of the terminal's answers, fed a mix of keys, answers and
// answer-shaped garbage built from the input, cut into pieces at the points
// the input chooses. What the user typed must come out as keys, in order,
// nothing lost or doubled, and the reader must hold only a bounded amount.
#include "platform/terminal_input.h"

#include "fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const KEYS[] = {"\x1b[A", "\x1b[1;5C", "\x1b[15~", "\x1bOP", "\xc3\xa9", "\xe2\x82\xac",
                            "\xf0\x9f\x98\x80", "\x1bx", "\r", "\x7f"};
const char* const ANSWERS[] = {"\x1b[?63;1;2;4;6;9;15;16;22;28c", "\x1b[?62;c", "\x1b_Gi=1852;OK\x1b\\",
                               "\x1b_Gi=1852;ENOTSUPPORTED:x\x1b\\", "\x1b[4;316;484t", "\x1b[?1;2$y"};

struct Stream {
    std::string bytes;
    std::vector<std::size_t> pauses; // the user paused after these many bytes
    std::string keys;                // what the user typed
};

Stream build(FuzzBytes& input)
{
    Stream stream;
    // Past a few answers' worth nothing new is reached, only time spent.
    while (!input.empty() && stream.bytes.size() < 4 * LONGEST_PIECE * 4) {
        std::uint8_t op = input.next();
        std::string token;
        bool key = true;
        switch (op % 7) {
        case 0:
            token.assign(1, static_cast<char>(0x20 + input.next() % 0x5F));
            break;
        case 1:
            token = KEYS[input.next() % (sizeof KEYS / sizeof *KEYS)];
            break;
        case 2:
            token = ANSWERS[input.next() % (sizeof ANSWERS / sizeof *ANSWERS)];
            key = false;
            break;
        case 3: { // an answer-shaped string with anything but ESC inside
            std::size_t length = input.next() * 4u;
            token = "\x1b_G";
            for (std::size_t i = 0; i < length; ++i) {
                std::uint8_t b = input.next();
                token += static_cast<char>(b == 0x1B ? 'x' : b);
            }
            token += "\x1b\\";
            key = false;
            break;
        }
        case 4: { // a private control sequence of any length
            std::size_t length = input.next();
            token = "\x1b[?";
            for (std::size_t i = 0; i < length; ++i) {
                token += static_cast<char>("0123456789;:"[input.next() % 12]);
            }
            token += static_cast<char>(0x40 + input.next() % 0x3F);
            key = false;
            break;
        }
        case 5: // the Escape key, then a pause
            token = "\x1b";
            break;
        default: // the user pauses
            stream.pauses.push_back(stream.bytes.size());
            continue;
        }
        stream.bytes += token;
        if (key) {
            stream.keys += token;
        }
        if (token == "\x1b") {
            stream.pauses.push_back(stream.bytes.size());
        }
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte says how the bytes arrive: in pieces of 1 to 256.
    std::size_t piece = 1 + data[0];
    FuzzBytes input(data + 1, size - 1);
    Stream stream = build(input);

    AnswerReader reader;
    std::string keys;
    std::size_t pause = 0;
    for (std::size_t at = 0; at < stream.bytes.size(); ++at) {
        reader.take(static_cast<unsigned char>(stream.bytes[at]));
        if (reader.buffered() > LONGEST_PIECE + 8) {
            std::abort(); // grows with its input
        }
        if ((at + 1) % piece == 0) {
            keys += reader.take_keys();
        }
        while (pause < stream.pauses.size() && stream.pauses[pause] <= at + 1) {
            if (stream.pauses[pause] == at + 1) {
                reader.time_up();
            }
            ++pause;
        }
        keys += reader.take_keys();
    }
    reader.time_up();
    keys += reader.take_keys();
    if (keys != stream.keys) {
        std::abort(); // a key lost, doubled or made up
    }
    return 0;
}
