// The rules that form a run's file names from the first argument. They live
// with the writers, which form the output names, and the driver uses them too.
#pragma once

#include <string>

// Whose conventions a name follows. Windows ignores case in names, so there
// "SCENE.PCX" already has its extension, and "/?" asks a program for help.
enum class NameSystem { posix, windows };

#ifdef _WIN32
inline constexpr NameSystem THIS_SYSTEM = NameSystem::windows;
#else
inline constexpr NameSystem THIS_SYSTEM = NameSystem::posix;
#endif

// Appends ".pcx" unless the name already holds that sequence anywhere:
// exactly so on POSIX, in any case on Windows.
std::string& add_pcx_extension(std::string& name, NameSystem system = THIS_SYSTEM);

// Writes ".srd" over the first "." of the file-name part (after the last
// folder separator, see file_name_start)
// and the three characters after it, lengthening the name where fewer than
// three follow. A file-name part without "." gets ".srd" appended.
std::string& make_srd_name(std::string& name);

// The input name with its last character replaced by "$"; a name ending in
// a folder separator gets "$" appended, so the file stays inside that folder.
void make_mono_pcx_name(const std::string& input_name, std::string& mono_pcx_name);
