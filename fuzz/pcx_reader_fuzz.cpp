// Feeds arbitrary files to the depth reader. The reader opens pictures by
// name, so each input is written to one temporary file first.
#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string input_name;

void remove_input()
{
    std::remove(input_name.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavelin-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    input_name = pattern;
    std::atexit(remove_input);
    // The columns are made here rather than by allocate_depth_map, whose
    // release would switch a terminal to text mode after every input.
    for (auto& column : depth_map) {
        column = static_cast<std::uint8_t*>(std::malloc(SCREEN_HEIGHT));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(input_name.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
    for (auto* column : depth_map) {
        std::memset(column, 0, SCREEN_HEIGHT);
    }
    read_pcx_depth(input_name);
    return 0;
}
