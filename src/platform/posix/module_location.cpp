#include "module_location.h"

#include "files.h"
#include "program_file.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

ModuleSearch find_display_module(const std::string& executable, const std::string& module_name)
{
    ModuleSearch search;
    fs::path folder = fs::path(executable).parent_path();
    if (folder.empty() || !folder.is_absolute()) {
        return search;
    }
    // The FHS keeps a program's private libraries under lib/<program>, so an
    // installed module sits there; the build tree keeps it beside the program.
    const fs::path candidates[] = {
        folder.parent_path() / "lib" / "tavelin" / module_name,
        folder / module_name,
    };
    for (const fs::path& candidate : candidates) {
        search.looked_in.push_back(candidate.lexically_normal().string());
        if (is_file(candidate)) {
            search.found = search.looked_in.back();
            return search;
        }
    }
    return search;
}

ModuleSearch find_display_module()
{
#ifndef TAVELIN_DISPLAY_MODULE
    return {}; // built without the window
#else
    const std::string executable = program_file();
    if (executable.empty()) {
        return {};
    }
    return find_display_module(executable, TAVELIN_DISPLAY_MODULE);
#endif
}

// Beside the display module, the installation puts the manual page (see
// files.h): <folder>/../share/man/man1, compressed or not.
bool manual_page_installed()
{
    const fs::path program = program_file();
    if (program.empty()) {
        return false;
    }
    const fs::path manuals = program.parent_path().parent_path() / "share" / "man" / "man1";
    return is_file(manuals / "tavelin.1") || is_file(manuals / "tavelin.1.gz");
}
