#include "save_steps.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>

namespace {
bool unnamed_temporary_files = true;
void (*before_replacing)() = nullptr;

enum class Outcome { Saved, Failed, NoNameForUnnamed };

std::uint64_t random_number()
{
    try {
        std::random_device source;
        return (static_cast<std::uint64_t>(source()) << 32) ^ source();
    } catch (const std::exception&) {
        // No entropy to be had: the clock and where this run's stack lies
        // make a name that another run is unlikely to take, and a taken one
        // is tried again.
        int here = 0;
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
                   2654435761U ^
               reinterpret_cast<std::uintptr_t>(&here);
    }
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
        why = failure_text(errno);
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

std::string temporary_name(const std::string& folder, std::uint64_t random)
{
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::uint64_t LETTER_COUNT = sizeof LETTERS - 1;
    std::string name = folder + std::string(TEMPORARY_NAME_PREFIX);
    for (int i = 0; i < 6; ++i) {
        name += LETTERS[random % LETTER_COUNT];
        random /= LETTER_COUNT;
    }
    return name;
}

NameTry create_with_temporary_name(const std::string& folder,
                                   const std::function<NameTry(const std::string& name)>& create)
{
    NameTry outcome = NameTry::taken;
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES && outcome == NameTry::taken; ++attempt) {
        outcome = create(temporary_name(folder, random_number()));
    }
    return outcome;
}

std::string failure_text(int error)
{
    return error != 0 ? std::strerror(error) : "write error";
}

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
