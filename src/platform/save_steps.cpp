#include "save_steps.h"

#include <cerrno>
#include <cstring>

namespace {
bool unnamed_temporary_files = true;
void (*before_replacing)() = nullptr;

enum class Outcome { Saved, Failed, NoNameForUnnamed };

std::string write_error_text(int error)
{
    return error != 0 ? std::strerror(error) : "write error";
}

// Closes the temporary file of a save that failed and removes it.
void discard(SaveSystem& system, std::FILE* stream)
{
    std::string ignored;
    system.close(stream, ignored);
    system.remove_temporary();
}

// Writes, flushes and puts in place the temporary file just created.
Outcome finish(SaveSystem& system, bool unnamed, const std::string& name, const std::string& folder,
               const std::function<void(std::FILE*)>& write_contents, std::string& why)
{
    std::FILE* stream = system.open_stream(why);
    if (stream == nullptr) {
        system.remove_temporary();
        return Outcome::Failed;
    }
    errno = 0;
    try {
        write_contents(stream);
    } catch (...) {
        discard(system, stream);
        throw;
    }
    if (std::ferror(stream) || std::fflush(stream) != 0) {
        why = write_error_text(errno);
        discard(system, stream);
        return Outcome::Failed;
    }
    system.set_mode(name);
    // On the disk before it can take the output's place: otherwise a power
    // cut soon after can leave an empty file where the older one was whole.
    if (!system.flush_to_disk(stream, why)) {
        discard(system, stream);
        return Outcome::Failed;
    }
    if (unnamed && !system.give_name(stream, folder, why)) {
        discard(system, stream);
        return Outcome::NoNameForUnnamed;
    }
    if (!system.close(stream, why)) {
        system.remove_temporary();
        return Outcome::Failed;
    }
    if (before_replacing != nullptr) {
        before_replacing();
    }
    if (!system.replace(name, why)) {
        system.remove_temporary();
        return Outcome::Failed;
    }
    return Outcome::Saved;
}
} // namespace

void set_unnamed_temporary_files(bool allowed)
{
    unnamed_temporary_files = allowed;
}

void set_before_replacing_hook(void (*hook)())
{
    before_replacing = hook;
}

bool save_in_steps(SaveSystem& system, const std::string& name,
                   const std::function<void(std::FILE*)>& write_contents, SaveFailure& failure)
{
    const std::string folder = name.substr(0, file_name_start(name));
    std::string why;
    if (unnamed_temporary_files && system.create_unnamed(folder)) {
        const Outcome outcome = finish(system, true, name, folder, write_contents, why);
        if (outcome != Outcome::NoNameForUnnamed) {
            failure.reason = outcome == Outcome::Failed ? why : "";
            return outcome == Outcome::Saved;
        }
        // The file system has unnamed files but they cannot be linked in
        // here (a /proc that is not this process's, a security module): a
        // file named from the start still works.
        why.clear();
    }
    if (!system.create_named(folder, why)) {
        failure.no_temporary_file = true;
        failure.reason = why;
        return false;
    }
    const Outcome outcome = finish(system, false, name, folder, write_contents, why);
    failure.reason = outcome == Outcome::Failed ? why : "";
    return outcome == Outcome::Saved;
}
