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

namespace {
// Windows takes the superscript digits ¹, ² and ³ after COM and LPT for
// ports as well, whatever follows a "." or ":"; Wine does not, so they are
// told by name.
bool is_superscript_port(const std::wstring& full_path)
{
    const std::size_t separator = full_path.find_last_of(L"\\/");
    std::wstring base = full_path.substr(separator == std::wstring::npos ? 0 : separator + 1);
    base = base.substr(0, base.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ') {
        base.pop_back();
    }
    if (base.size() != 4 || (base[3] != L'\u00B9' && base[3] != L'\u00B2' && base[3] != L'\u00B3')) {
        return false;
    }
    std::wstring port = base.substr(0, 3);
    for (wchar_t& c : port) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return port == L"com" || port == L"lpt";
}
} // namespace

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
    return full_path_is_device(full) || is_superscript_port(full);
}

bool names_a_stream(const std::wstring& name)
{
    // "\\?\C:\..." and "\\.\C:\..." reach a drive's path in the device namespace.
    std::size_t at = name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\") ? 4 : 0;
    const bool drive = name.size() >= at + 2 && name[at + 1] == L':' &&
                       ((name[at] >= L'A' && name[at] <= L'Z') || (name[at] >= L'a' && name[at] <= L'z'));
    if (drive) {
        at += 2;
    }
    return name.find(L':', at) != std::wstring::npos;
}
