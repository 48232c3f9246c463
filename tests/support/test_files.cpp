// The helpers of subprocess.h that are the same on every system.
#include "subprocess.h"

#include <filesystem>
#include <fstream>
#include <sstream>

// Drops one known notice from captured error text, and reads, writes and probes files in binary
// mode, so that bytes compare exactly on every system.
std::string without_display_notice(const std::string& err)
{
    const std::string notice = "tavelin: the picture could not be shown:";
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // The newline belongs to its line, so a dropped notice leaves no blank line behind; a last
        // line without one ends at err.size().
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(start, notice.size(), notice) != 0) {
            kept.append(err, start, end - start);
        }
        start = end;
    }
    return kept;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path)
{
    // With an error code, exists returns false on failure instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}
