// The Windows form of the test helpers: a child through CreateProcessW, its
// outputs collected by a reader thread each (Wine cannot poll a pipe).
#include "subprocess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include <windows.h>

namespace {

// Turns UTF-8 into UTF-16 in two calls, the first only to measure. The length is passed
// explicitly, so no closing null is counted. Empty text returns early because the conversion
// treats a length of 0 as an error.
std::wstring wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument)
{
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument does need it, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    // Backslashes are counted and held back, since how many to write depends on the character that
    // follows them.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs read back as n, and the odd one
        // escapes the quote. So a\"b is written a\\\"b. Before any other character they stay as
        // they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Variable names on Windows ignore case, so setting PATH must replace an inherited Path. The
// ordinal comparison does not depend on the locale.
bool same_name(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// This process's environment with the options' changes, as CreateProcessW
// takes it: "NAME=value" strings one after the other, sorted by name.
std::wstring environment_block(const ProcessOptions& options)
{
    std::vector<std::wstring> entries;
    wchar_t* own = GetEnvironmentStringsW();
    // An empty string ends the block, so the walk steps over each entry and its null until it
    // stands on another null.
    for (const wchar_t* at = own; *at != L'\0'; at += std::wcslen(at) + 1) {
        entries.emplace_back(at);
    }
    FreeEnvironmentStringsW(own);
    // The search starts at 1 because Windows keeps entries whose names begin with an equals sign:
    // "=C:=C:\dir" has the name "=C:".
    auto name_of = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); };
    auto drop = [&](const std::wstring& name) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& entry) { return same_name(name_of(entry), name); }),
                      entries.end());
    };
    for (const auto& name : options.unset_env) {
        drop(wide(name));
    }
    for (const auto& [name, value] : options.env) {
        // The old entry goes first, so no name appears twice; of two pairs with the same name the
        // later one wins.
        drop(wide(name));
        entries.push_back(wide(name) + L"=" + wide(value));
    }
    // Only the names are compared. Whole entries would put "A1=x" before "A=x", because '1' sorts
    // below '='.
    std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const std::wstring x = name_of(a), y = name_of(b);
        return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                    TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // This second null in a row marks the end of the block.
    block += L'\0';
    return block;
}

// Runs on a thread of its own and takes over the handle, closing it at the end. ReadFile fails
// once every write end is closed, which is the normal way out. The sink may be read only after the
// thread is joined.
void read_all(HANDLE pipe, std::string* sink)
{
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        sink->append(buffer, got);
    }
    CloseHandle(pipe);
}

// Lines end in CR LF on Windows; the tests compare them with the LF of the
// other systems. That every line has its CR is checked against the native
// program's transcript, in the whole runs under Wine.
std::string without_carriage_returns(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\r\nb\r" becomes "a\r\nb\r".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// Pipes and files opened with null security attributes are not inherited. Marking just the child's
// ends keeps the parent's ends out of the child, which could otherwise hold its own input open.
HANDLE inheritable(HANDLE handle)
{
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    if (options.user_id >= 0 || options.file_size_limit >= 0 || options.umask >= 0) {
        throw std::runtime_error("no user, file size limit or umask for a child on Windows");
    }
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
           err_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, nullptr, 0) || !CreatePipe(&out_read, &out_write, nullptr, 0) ||
        !CreatePipe(&err_read, &err_write, nullptr, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    HANDLE child_out = out_write;
    if (!options.stdout_path.empty()) {
        child_out = CreateFileW(wide(options.stdout_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (child_out == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + options.stdout_path);
        }
    }
    if (options.stdout_reader_gone) {
        // With no read end left, the child's writes to the pipe fail. The null handle also tells
        // the code below to start no reader.
        CloseHandle(out_read);
        out_read = nullptr;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // No handle at all stands for a closed descriptor 0.
    startup.hStdInput = options.close_stdin ? nullptr : inheritable(in_read);
    startup.hStdOutput = inheritable(child_out);
    startup.hStdError = inheritable(err_write);

    std::wstring command;
    for (const auto& argument : argv) {
        command += (command.empty() ? L"" : L" ") + quoted(wide(argument));
    }
    std::wstring environment = environment_block(options);
    const std::wstring workdir = wide(options.workdir);
    PROCESS_INFORMATION process{};
    // With no application name given, the program is the first word of the command line. The call
    // may write into that buffer, so it gets the string's own data. The flag says that the
    // environment block is in wide characters.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), workdir.empty() ? nullptr : workdir.c_str(), &startup,
                                        &process);
    // Taken at once, as the CloseHandle calls below may overwrite it.
    const DWORD start_error = GetLastError();
    // The parent's copies of the child's ends are closed whether or not it started; while one
    // stayed open, a reader would never see its pipe end.
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (child_out != out_write) {
        CloseHandle(child_out);
    }
    CloseHandle(err_write);
    ProcessResult result;
    if (!started) {
        CloseHandle(in_write);
        if (out_read != nullptr) {
            CloseHandle(out_read);
        }
        CloseHandle(err_read);
        // A program that cannot be started is reported as a result with status 127, not as an
        // exception.
        result.exit_status = 127;
        result.err = "CreateProcessW failed: " + std::to_string(start_error) + "\n";
        return result;
    }
    CloseHandle(process.hThread);

    // The readers start before the wait, so a child that writes more than a pipe holds is not
    // stuck until the time limit.
    std::thread out_reader;
    if (out_read != nullptr) {
        out_reader = std::thread(read_all, out_read, &result.out);
    }
    std::thread err_reader(read_all, err_read, &result.err);
    // Small inputs only: the pipe buffer takes them whole.
    if (!options.stdin_text.empty()) {
        DWORD written = 0;
        WriteFile(in_write, options.stdin_text.data(), static_cast<DWORD>(options.stdin_text.size()), &written,
                  nullptr);
    }
    // This is what tells the child that its input has ended.
    CloseHandle(in_write);

    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.time_limit_ms)) == WAIT_TIMEOUT) {
        // Termination is only requested here; the second wait makes sure the process is gone
        // before its exit code is read. That code is then 1, so timed_out is what tells this case
        // apart.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.timed_out = true;
    }
    // Not joinable when no reader was started. Both joins must come before the outputs are touched
    // below.
    if (out_reader.joinable()) {
        out_reader.join();
    }
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    // A crash has no signal here but a large code, which turns negative as an int: 0xC0000005
    // gives -1073741819.
    result.exit_status = static_cast<int>(code);
    result.out = without_carriage_returns(result.out);
    result.err = without_carriage_returns(result.err);
    return result;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string())
{
}

// Forward slashes throughout, so that a name in a line on standard error
// reads as the test wrote it (a backslash is shown escaped there).
TempDir::TempDir(const std::string& parent)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::path(parent) / ("tavelin-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             std::to_string(random() % 1000000));
        std::error_code error;
        // True only when the folder was newly made, so an existing one is never taken over; a
        // taken name leads to another random number. Other failures, such as a missing parent, use
        // up the attempts and end in the exception.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

// Windows deletes no file that has the read-only attribute: it is taken off
// first.
TempDir::~TempDir()
{
    namespace fs = std::filesystem;
    // The overloads that take an error code keep the destructor from throwing on a file system
    // error. A failed step of the walk turns entry into the end iterator, and removal is still
    // tried.
    std::error_code ignored;
    for (fs::recursive_directory_iterator entry(path_, ignored), end; entry != end; entry.increment(ignored)) {
        fs::permissions(entry->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}
