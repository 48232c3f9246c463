#include "program_file.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::string real_path(const std::string& name)
{
    char resolved[PATH_MAX];
    return realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

} // namespace

// The name the program was started by, as the dynamic linker keeps it (a
// full path on the BSDs and macOS, the command's first word elsewhere). A
// bare name was found through PATH by whoever started the program, so it is
// looked for there in the same way.
std::string program_file()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&program_file), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0') {
        return "";
    }
    const std::string started_as = info.dli_fname;
    if (started_as.find('/') != std::string::npos) {
        return real_path(started_as);
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + started_as;
        if (access(candidate.c_str(), X_OK) == 0) {
            return real_path(candidate);
        }
        start = end + 1;
    }
    return "";
}
