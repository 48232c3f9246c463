#include "device_names.h"

#include <cwctype>

#include <windows.h>

bool full_path_is_device(const std::wstring& full_path)
{
    if (full_path.size() < 4 || full_path[0] != L'\\' || full_path[1] != L'\\' ||
        (full_path[2] != L'.' && full_path[2] != L'?') || full_path[3] != L'\\') {
        return false;
    }
    const std::wstring rest = full_path.substr(4);
    // A drive letter, a colon and more path: a file reached through the
    // device namespace. The drive alone ("\\.\C:") is the raw volume.
    const bool drive = rest.size() >= 4 && std::iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    const bool share = rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') &&
                       (rest[1] == L'N' || rest[1] == L'n') && (rest[2] == L'C' || rest[2] == L'c') && rest[3] == L'\\';
    // A volume by its name, and a path on it.
    const std::size_t volume_end = rest.find(L"}\\");
    const bool volume = rest.compare(0, 7, L"Volume{") == 0 && volume_end != std::wstring::npos &&
                        volume_end + 2 < rest.size();
    return !drive && !share && !volume;
}

// GetFullPathNameW is where Windows itself decides that "com7.pcx" or
// "folder\nul.srd" is a device: it gives back "\\.\com7" and "\\.\nul".
bool names_a_device(const std::wstring& name)
{
    if (name.empty()) {
        return false;
    }
    DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return false;
    }
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    full.resize(length);
    return full_path_is_device(full);
}
