// The calls the window's process is started and spoken to with. Linux does
// each in one step; other POSIX systems take two, or a thread. CMake picks
// the file (process_calls_linux.cpp or process_calls_posix.cpp).
#pragma once

#include <cstddef>
#include <sys/types.h>

// A pipe and a socket pair whose ends are closed in any program this one
// starts, so that no other process holds them open. false with errno set.
bool open_pipe(int ends[2]);
bool open_socket_pair(int ends[2]);

// send() that fails with EPIPE, rather than ending the process, when the
// other end has gone.
ssize_t send_without_sigpipe(int socket, const void* bytes, std::size_t size, int flags);

// In the window's process, right after fork: it is ended when the program
// ends, even a program killed outright; `program_socket` is its end of the
// socket to the program. False when the program is gone already.
bool end_with_program(pid_t program, int program_socket);
