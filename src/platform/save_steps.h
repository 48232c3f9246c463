// The order of a save, written once for every system: the bytes go to a
// temporary file in the output's folder, are flushed to the disk, and only
// then does that file take the output's place; on any failure it goes. Each
// system supplies the few calls below, and nothing here calls the system
// itself, so the order can be tried against a stand-in.
#pragma once

#include "files.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// A temporary file is named TEMPORARY_NAME_PREFIX and six random letters or
// digits, in the output's folder. A name another file has already is tried
// again with fresh letters, TEMPORARY_NAME_TRIES times in all.
inline constexpr std::string_view TEMPORARY_NAME_PREFIX = ".tavelin-";
inline constexpr int TEMPORARY_NAME_TRIES = 100;

// The name random stands for: the same number gives the same name.
std::string temporary_name(const std::string& folder, std::uint64_t random);

enum class NameTry { made, taken, failed };

// Calls create with one fresh temporary name after another until it has made
// the file or failed otherwise; taken once every try found its name taken.
NameTry create_with_temporary_name(const std::string& folder,
                                   const std::function<NameTry(const std::string& name)>& create);

// Why a save failed, from the errno of the call that failed: a C library can
// fail a write without saying why.
std::string failure_text(int error);

// One save's calls into the system. A call that fails says why in why.
class SaveSystem {
public:
    virtual ~SaveSystem() = default;

    // A temporary file in folder that has no name there until give_name, so
    // that nothing is left wherever the process ends before. false where the
    // system or the file system has none.
    virtual bool create_unnamed(const std::string& folder) = 0;
    // A temporary file with a name in folder from the start, which a signal
    // that ends the program removes (remove_unfinished_output).
    virtual bool create_named(const std::string& folder, std::string& why) = 0;
    // A stream over the temporary file, untranslated. nullptr on failure.
    virtual std::FILE* open_stream(std::string& why) = 0;
    // The permission bits the output is to have. A refused mode is no
    // failure: some file systems (FAT) cannot hold every mode.
    virtual void set_mode(const std::string& name) = 0;
    // Every byte written so far reaches the disk.
    virtual bool flush_to_disk(std::FILE* stream, std::string& why) = 0;
    // Links the unnamed file in under a temporary name in folder.
    virtual bool give_name(std::FILE* stream, const std::string& folder, std::string& why) = 0;
    // Closes the stream and the file; an unnamed file is gone with it.
    virtual bool close(std::FILE* stream, std::string& why) = 0;
    // The named temporary file takes the place of name in one step.
    virtual bool replace(const std::string& name, std::string& why) = 0;
    // Removes the named temporary file, if there is one.
    virtual void remove_temporary() = 0;
};

// save_file_atomically over system. write_contents may be called a second
// time, on a fresh temporary file, when an unnamed file cannot be linked in:
// it must write the same bytes each time.
bool save_in_steps(SaveSystem& system, const std::string& name,
                   const std::function<void(std::FILE*)>& write_contents, SaveFailure& failure);
