/*
 * Puts two refusal checks before the atomic save and turns each failure into one reported line and
 * a false result. The protected name is shared state, so it must be set before the first save it
 * should guard.
 */
#include "safe_output.h"

#include "problems.h"

namespace {
std::string protected_input;

bool would_replace_input(const std::string& name)
{
    if (protected_input.empty()) {
        return false;
    }
    return name == protected_input || same_file(protected_input, name);
}

std::string folder_for_people(const std::string& folder)
{
    if (folder.empty()) {
        return "the current folder";
    }
    // Drops the trailing separator, so "out/" shows as "out", but a lone "/" stays whole.
    std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    return "the folder " + printable_name(shown);
}
} // namespace

void set_protected_input(const std::string& name)
{
    protected_input = name;
}

bool save_output_file(const std::string& name, const std::function<void(std::FILE*)>& write_contents)
{
    // Checked first, so a read-only input picture is reported as the input; after either refusal
    // write_contents is never called.
    if (would_replace_input(name)) {
        report_problem(name, "not written, as it would replace the input picture");
        return false;
    }
    if (existing_file_is_read_only(name)) {
        report_problem(name, "not written, the existing file is read-only for this user");
        return false;
    }
    SaveFailure failure;
    if (save_file_atomically(name, write_contents, failure)) {
        return true;
    }
    if (failure.no_temporary_file) {
        // "out/a.srd" gives "out/"; a bare name gives "", the current folder.
        const std::string folder = name.substr(0, file_name_start(name));
        report_problem(name, "not written, no file can be created in " + folder_for_people(folder) + ": " +
                                 failure.reason);
    } else {
        report_problem(name, "not written: " + failure.reason);
    }
    return false;
}
