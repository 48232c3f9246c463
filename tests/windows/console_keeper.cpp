// Runs a program in this console and outlives it, so that what the program
// left of the console can be seen: writes the input mode before and after
// the run and the program's exit status, in hexadecimal, to a file. Ctrl-C
// and Ctrl-Break are the program's to handle, not this one's.
#include <cstdio>
#include <string>

#include <windows.h>

namespace {
BOOL WINAPI ignore_event(DWORD)
{
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fputs("usage: console_keeper REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    SetConsoleCtrlHandler(ignore_event, TRUE);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0, after = 0;
    GetConsoleMode(input, &before);

    // The rest of this command line, as it was given.
    std::wstring command = GetCommandLineW();
    std::size_t at = 0;
    for (int skipped = 0; skipped < 2; ++skipped) {
        at = command.find_first_not_of(L" \t", at);
        bool quoted = false;
        while (at < command.size() && (quoted || (command[at] != L' ' && command[at] != L'\t'))) {
            quoted ^= command[at] == L'"';
            ++at;
        }
    }
    command = command.substr(command.find_first_not_of(L" \t", at));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* handles[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        *handles[i] = GetStdHandle(which[i]);
        SetHandleInformation(*handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "console_keeper: cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    GetConsoleMode(input, &after);
    std::FILE* report = _wfopen(argv[1], L"w");
    if (report == nullptr) {
        return 2;
    }
    std::fprintf(report, "mode %lx %lx\nstatus %lx\n", before, after, status);
    std::fclose(report);
    return 0;
}
