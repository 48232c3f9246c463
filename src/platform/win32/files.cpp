// Files and names on Windows: "\", "/" and a drive's ":" end a folder part,
// one file is one volume serial number and file index, and a finished file
// takes the place of the old one with MoveFileExW.
#include "files.h"
#include "device_names.h"
#include "save_steps.h"
#include "system_text.h"
#include "timing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The temporary file while it exists, for the console event handler. The
// string is only changed while the pointer is null.
std::wstring named_temp;
std::atomic<const wchar_t*> temp_to_remove{nullptr};

// A ":" past the drive letter is refused, on NTFS it reaches into a file.
const char* const STREAM_NAME = "the name is a stream inside a file (a \":\" past the drive letter), not a file";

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

// The temporary file, shared for delete so that the console event handler
// can remove it while it is still open.
HANDLE create_temporary_file(const std::string& folder, DWORD& error)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    create_with_temporary_name(folder, [&](const std::string& name) {
        temp_to_remove = nullptr;
        named_temp = wide(name);
        file = CreateFileW(named_temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temp_to_remove = named_temp.c_str();
            return NameTry::made;
        }
        error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NameTry::taken : NameTry::failed;
    });
    return file;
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
    // A viewer or a virus scanner reading the older output holds it for a
    // moment.
    const auto tries = std::max<long long>(1, time_limits().held_file / look_every::held_file);
    for (long long attempt = 0; attempt < tries; ++attempt) {
        if (MoveFileExW(named_temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temp_to_remove = nullptr;
            return true;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            return false;
        }
        Sleep(static_cast<DWORD>(look_every::held_file.count()));
    }
    return false;
}

// A C stream over a handle, which it then owns; where none can be made, the
// handle is closed and why is said.
std::FILE* stream_on_handle(HANDLE handle, bool for_writing, std::string& why_not)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (for_writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, for_writing ? "wb" : "rb") : nullptr;
    if (stream == nullptr) {
        why_not = std::strerror(errno);
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
    }
    return stream;
}

// The calls a save makes, in the order save_in_steps gives. Windows has no
// unnamed files: every temporary file has a name from the start.
class WindowsSave : public SaveSystem {
public:
    bool create_unnamed(const std::string&) override { return false; }
    bool create_named(const std::string& folder, std::string& why) override
    {
        DWORD error = 0;
        file_ = create_temporary_file(folder, error);
        if (file_ == INVALID_HANDLE_VALUE) {
            why = reason_for(error);
            return false;
        }
        return true;
    }
    std::FILE* open_stream(std::string& why) override { return stream_on_handle(file_, true, why); }
    void set_mode(const std::string&) override {}
    bool flush_to_disk(std::FILE*, std::string& why) override
    {
        if (!FlushFileBuffers(file_)) {
            why = reason_for(GetLastError());
            return false;
        }
        return true;
    }
    bool give_name(std::FILE*, const std::string&, std::string& why) override
    {
        why = "no unnamed files";
        return false;
    }
    bool close(std::FILE* stream, std::string& why) override
    {
        errno = 0;
        if (std::fclose(stream) != 0) {
            why = failure_text(errno);
            return false;
        }
        return true;
    }
    bool replace(const std::string& name, std::string& why) override
    {
        DWORD error = 0;
        if (!replace_with_temporary_file(name, error)) {
            why = reason_for(error);
            return false;
        }
        return true;
    }
    void remove_temporary() override { remove_temporary_file(); }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

bool file_identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
{
    if (names_a_device(wide(name))) {
        return false; // never opened, not even to ask what it is
    }
    HANDLE file = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

// A stream with nothing in it: what is read from it ends at once.
std::FILE* empty_stream(std::string& why_not)
{
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) {
        why_not = reason_for(GetLastError());
        return nullptr;
    }
    CloseHandle(write_end);
    return stream_on_handle(read_end, false, why_not);
}

// The picture opened only to ask what it is, then for reading only when it
// is a file on disk: a serial port, the console or a pipe is never read,
// as reading one can wait for ever. What is not a file is handed back as an
// empty stream, so it is refused as the other systems refuse a device.
// INVALID_HANDLE_VALUE with why_not set when it cannot be opened at all.
HANDLE open_picture_handle(const std::string& name, bool& not_a_file, std::string& why_not)
{
    not_a_file = false;
    const std::wstring wide_name = wide(name);
    if (names_a_device(wide_name)) {
        not_a_file = true;
        return INVALID_HANDLE_VALUE;
    }
    if (names_a_stream(wide_name)) {
        why_not = STREAM_NAME;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE probe = CreateFileW(wide_name.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        why_not = reason_for(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(probe) != FILE_TYPE_DISK || !GetFileInformationByHandle(probe, &info)) {
        CloseHandle(probe);
        not_a_file = true;
        return INVALID_HANDLE_VALUE;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(probe);
        why_not = std::strerror(EISDIR);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = ReOpenFile(probe, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (file == INVALID_HANDLE_VALUE) {
        why_not = reason_for(GetLastError());
    }
    CloseHandle(probe);
    return file;
}

// An output that would go to a device or into a file's stream is refused
// before anything is made.
bool refuse_device_output(const std::string& name, SaveFailure& failure)
{
    if (names_a_device(wide(name))) {
        failure.reason = "the name is a device, not a file";
        return true;
    }
    if (names_a_stream(wide(name))) {
        failure.reason = STREAM_NAME;
        return true;
    }
    return false;
}

// Opening the existing file for writing is the sure test: it is refused for
// the read-only attribute and for an access list that denies this user
// writing alike. A file another program holds open is a sharing failure,
// not a refusal, and is waited for when it is replaced.
bool open_for_writing_is_refused(const std::string& name)
{
    const std::wstring wide_name = wide(name);
    if (names_a_device(wide_name)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(wide_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // The attribute counts on its own too: Wine, run by root, opens a
    // read-only file for writing all the same.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return true;
    }
    HANDLE file = CreateFileW(wide_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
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
// for a line end and the end of the file.
std::FILE* open_picture_file(const std::string& name, std::string& why_not)
{
    bool not_a_file = false;
    HANDLE file = open_picture_handle(name, not_a_file, why_not);
    if (not_a_file) {
        return empty_stream(why_not);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return stream_on_handle(file, false, why_not);
}

bool stream_is_regular_file(std::FILE* stream)
{
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
}

// The C library has no errno for a pipe that its reader has closed (the
// system's ERROR_NO_DATA, under Wine as well) and says EINVAL; the system's
// last error still tells.
int write_error(int c_error)
{
    const DWORD error = GetLastError();
    const bool reader_gone = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    return c_error == EINVAL && reader_gone ? EPIPE : c_error;
}

bool is_existing_file(const std::string& name)
{
    DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows has no manual pages: the README comes with the program.
bool manual_page_installed()
{
    return false;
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
    return open_for_writing_is_refused(name);
}

void remove_unfinished_output()
{
    const wchar_t* temp = temp_to_remove.exchange(nullptr);
    if (temp != nullptr) {
        DeleteFileW(temp);
    }
}

bool save_file_atomically(const std::string& name, const std::function<void(std::FILE*)>& write_contents,
                          SaveFailure& failure)
{
    if (refuse_device_output(name, failure)) {
        return false;
    }
    WindowsSave system;
    return save_in_steps(system, name, write_contents, failure);
}

std::FILE* take_standard_output_for_data(std::string& why_not)
{
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        why_not = "standard output is a terminal";
        return nullptr;
    }
    std::fflush(stdout);
    const int data = _dup(_fileno(stdout));
    std::FILE* stream = nullptr;
    if (data >= 0) {
        _setmode(data, _O_BINARY);
        stream = _fdopen(data, "wb");
    }
    if (stream == nullptr || _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        why_not = std::strerror(errno);
        if (stream != nullptr) {
            std::fclose(stream);
        } else if (data >= 0) {
            _close(data);
        }
        return nullptr;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return stream;
}
