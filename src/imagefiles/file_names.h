// The rules that form a run's file names from the first argument. They live
// with the writers, which form the output names, and the driver uses them too.
#pragma once

#include <string>
#include <vector>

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

// The name a picture that is not a PCX file (photo.png) runs under, so that
// its outputs are named as those of the PCX file made from it would be: the
// last extension of its file-name part replaced by ".pcx" (photo.pcx), or
// ".pcx" appended where it has none.
std::string pcx_name_for_picture(const std::string& name);

// The name of the stereogram's PNG file: the input name with ".png" in place
// of the last extension of its file-name part, or, where that equals the
// input or one of the taken names (compared without regard to the case of
// ASCII letters, as many file systems compare names), the same before the
// extension with "-stereogram", "-stereogram-2", ... and ".png".
std::string stereogram_png_name(const std::string& input, const std::vector<std::string>& taken);
