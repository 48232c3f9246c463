// The least a whole run has to do: read the picture file through and write
// two files of the sizes a run saves. bench/whole_run times tavelin against
// it. Built like tavelin (C++, the same standard library, linked the same
// way), so what it costs to start is what any such program costs.
//
// Usage: io_floor PICTURE SRD_OUT PCX_OUT PCX_BYTES
// With no arguments it exits at once: the cost of starting and ending.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool write_bytes(const std::string& name, std::size_t count, unsigned char value)
{
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    std::vector<unsigned char> bytes(count, value);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        return 0;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        return 1;
    }
    // Every byte is looked at, as a reader has to.
    unsigned long sum = 0;
    static unsigned char block[BUFSIZ];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            sum += block[i];
        }
    }
    std::fclose(in);
    const std::size_t pcx_bytes = std::strtoul(argv[4], nullptr, 10);
    const auto fill = static_cast<unsigned char>(sum);
    return write_bytes(argv[2], 38400, fill) && write_bytes(argv[3], pcx_bytes, fill) ? 0 : 1;
}
