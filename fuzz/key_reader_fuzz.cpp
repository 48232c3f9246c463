// The key reader, fed any bytes: every byte belongs to exactly one piece, in
// order, no piece is empty or longer than the limit. Fed a row of real keys
// built from the input, each must come out as exactly that one key.
#include "platform/terminal_input.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Piece {
    std::string bytes;
    bool key;
};

// Feeds the bytes, then lets the time run out once at the end and after each
// given count of bytes.
std::vector<Piece> cut(const std::string& bytes, const std::vector<bool>& pause_after)
{
    KeyReader reader;
    std::vector<Piece> pieces;
    auto keep = [&] {
        if (reader.piece().empty() || reader.piece().size() > LONGEST_PIECE) {
            std::abort();
        }
        pieces.push_back({std::string(reader.piece()), reader.kind() == PieceKind::key});
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        for (;;) {
            KeyReader::Step step = reader.take(byte);
            if (step == KeyReader::Step::more) {
                break;
            }
            keep();
            if (step == KeyReader::Step::ended) {
                break;
            }
        }
        if (pause_after[i] && reader.time_up()) {
            keep();
        }
    }
    if (reader.time_up()) {
        keep();
    }
    if (reader.pending()) {
        std::abort();
    }
    return pieces;
}

const char* const KEYS[] = {"\x1b[A", "\x1b[B", "\x1b[1;5C", "\x1b[15~", "\x1b[200~", "\x1bOP", "\x1bOH",
                            "\x1bx", "\x1b\x7f", "\x1b_", "\x1b", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\r",
                            "\t", "\x03", "a", "~", "G", "\x1b[[A", "\x1b[[E"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    if (data[0] & 1) {
        // Any bytes, pauses where the top bit of the byte after the first is set.
        std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        std::vector<bool> pauses(bytes.size());
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            pauses[i] = (data[0] & 2) && (static_cast<unsigned char>(bytes[i + 1]) & 0x80);
        }
        std::string joined;
        for (const Piece& piece : cut(bytes, pauses)) {
            joined += piece.bytes;
        }
        if (joined != bytes) {
            std::abort(); // a byte lost, doubled or moved
        }
        return 0;
    }
    // Real keys; a pause after the Escape key, as a person makes one.
    std::vector<std::string> keys;
    std::string bytes;
    std::vector<bool> pauses;
    for (std::size_t i = 1; i < size; ++i) {
        keys.emplace_back(KEYS[data[i] % (sizeof KEYS / sizeof *KEYS)]);
        bytes += keys.back();
        pauses.resize(bytes.size(), false);
        pauses.back() = keys.back() == "\x1b";
    }
    std::vector<Piece> pieces = cut(bytes, pauses);
    if (pieces.size() != keys.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!pieces[i].key || pieces[i].bytes != keys[i]) {
            std::abort();
        }
    }
    return 0;
}
