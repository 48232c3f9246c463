// Files and names on Windows: "\", "/" and a drive's ":" end a folder part,
// one file is one volume serial number and file index, and a finished file
// takes the place of the old one with MoveFileExW.
#include "files.h"
#include "system_text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {
bool unnamed_temporary_files = true; // no unnamed files here: every temporary file has a name
void (*before_replacing)() = nullptr;

// The temporary file while it exists, for the console event handler. The
// string is only changed while the pointer is null.
std::wstring named_temp;
std::atomic<const wchar_t*> temp_to_remove{nullptr};

// Another program reading the old file (a viewer, a virus scanner) holds it
// for a moment: the replace is tried again for about this long.
constexpr int REPLACE_TRIES = 40;
constexpr DWORD REPLACE_PAUSE_MS = 50;

// Names come in the code page of the command line.
std::wstring wide(const std::string& name)
{
    if (name.empty()) {
        return std::wstring();
    }
    int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), out.data(), length);
    return out;
}

// The C library's words for the common failures, so that the line on
// standard error reads as on other systems; the system's own for the rest.
std::string reason_for(DWORD error)
{
    int code = 0;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        code = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        code = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        code = ENOSPC;
        break;
    case ERROR_INVALID_NAME:
        code = EINVAL;
        break;
    default:
        break;
    }
    if (code != 0) {
        return std::strerror(code);
    }
    return system_text(error);
}

std::string random_suffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    try {
        std::random_device source;
        for (int i = 0; i < 6; ++i) {
            suffix += letters[source() % (sizeof letters - 1)];
        }
    } catch (const std::exception&) {
        // A taken name is tried again, so the clock and the process will do.
        unsigned long mixed = static_cast<unsigned long>(GetTickCount64()) * 2654435761UL ^ GetCurrentProcessId();
        suffix.clear();
        for (int i = 0; i < 6; ++i) {
            suffix += letters[mixed % (sizeof letters - 1)];
            mixed >>= 5;
        }
    }
    return suffix;
}

// The temporary file, shared for delete so that the console event handler
// can remove it while it is still open.
HANDLE create_temporary_file(const std::string& folder, DWORD& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_to_remove = nullptr;
        named_temp = wide(folder + ".tavelin-" + random_suffix());
        HANDLE file = CreateFileW(named_temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temp_to_remove = named_temp.c_str();
            return file;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return INVALID_HANDLE_VALUE;
}

void remove_temporary_file()
{
    if (temp_to_remove.exchange(nullptr) != nullptr) {
        DeleteFileW(named_temp.c_str());
    }
}

bool replace_with_temporary_file(const std::string& name, DWORD& error)
{
    const std::wstring target = wide(name);
    for (int attempt = 0; attempt < REPLACE_TRIES; ++attempt) {
        if (MoveFileExW(named_temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temp_to_remove = nullptr;
            return true;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            return false;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
    return false;
}

bool file_identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE file = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}
} // namespace

std::size_t file_name_start(const std::string& name)
{
    std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    // "C:picture.pcx" is in the current folder of drive C.
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return drive ? 2 : 0;
}

// Untranslated, or a CR LF pair and a Ctrl-Z in the picture would be taken
// for a line end and the end of the file. A folder cannot be opened this way.
std::FILE* open_picture_file(const std::string& name, std::string& why_not)
{
    HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why_not = reason_for(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        why_not = std::strerror(errno);
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        why_not = std::strerror(errno);
        _close(fd);
    }
    return stream;
}

bool stream_is_regular_file(std::FILE* stream)
{
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
}

bool is_existing_file(const std::string& name)
{
    DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool same_file(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return file_identity(a, first) && file_identity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool existing_file_is_read_only(const std::string& name)
{
    DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void remove_unfinished_output()
{
    const wchar_t* temp = temp_to_remove.exchange(nullptr);
    if (temp != nullptr) {
        DeleteFileW(temp);
    }
}

void set_unnamed_temporary_files(bool allowed)
{
    unnamed_temporary_files = allowed;
}

void set_before_replacing_hook(void (*hook)())
{
    before_replacing = hook;
}

bool save_file_atomically(const std::string& name, const std::function<void(std::FILE*)>& write_contents,
                          SaveFailure& failure)
{
    (void)unnamed_temporary_files;
    const std::string folder = name.substr(0, file_name_start(name));
    DWORD system_error = 0;
    HANDLE file = create_temporary_file(folder, system_error);
    if (file == INVALID_HANDLE_VALUE) {
        failure.no_temporary_file = true;
        failure.reason = reason_for(system_error);
        return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        failure.reason = std::strerror(errno);
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(file);
        }
        remove_temporary_file();
        return false;
    }

    errno = 0;
    write_contents(stream);
    bool failed = std::ferror(stream) || std::fflush(stream) != 0;
    std::string reason = failed ? (errno != 0 ? std::strerror(errno) : "write error") : "";
    if (!failed && !FlushFileBuffers(file)) {
        failed = true;
        reason = reason_for(GetLastError());
    }
    if (std::fclose(stream) != 0 && !failed) {
        failed = true;
        reason = errno != 0 ? std::strerror(errno) : "write error";
    }
    if (!failed && before_replacing != nullptr) {
        before_replacing();
    }
    if (!failed && !replace_with_temporary_file(name, system_error)) {
        failed = true;
        reason = reason_for(system_error);
    }
    if (failed) {
        remove_temporary_file();
        failure.reason = reason;
        return false;
    }
    return true;
}
