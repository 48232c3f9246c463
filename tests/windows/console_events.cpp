// For the Windows test build: what Ctrl-C, Ctrl-Break and closing the
// console do to the program, at a moment a test chooses. Ctrl-C goes through
// the console as a typed one does. Wine's console cannot send Ctrl-Break nor
// tell of its closing, so those come as Windows delivers every console event:
// a new thread in the process at kernel32's CtrlRoutine, which calls the
// handlers the program set.
#include "windows/console_events.h"

#include <csignal>

#include <windows.h>

void raise_console_event(int event)
{
    if (event == SIGINT) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    } else {
        auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
        const ULONG_PTR kind = event == SIGBREAK ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
        if (routine != nullptr) {
            CloseHandle(CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(kind), 0, nullptr));
        }
    }
    // The handler ends the process from its own thread; were it not to, the
    // test's time limit would end it.
    Sleep(INFINITE);
}
