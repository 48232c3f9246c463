#include "process_calls.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This program starts no other while it opens these: one step or two makes
// no difference here.
bool close_on_exec(const int ends[2])
{
    for (int i = 0; i < 2; ++i) {
        if (fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            close(ends[0]);
            close(ends[1]);
            errno = error;
            return false;
        }
    }
    return true;
}

// Blocks until the program's end of the socket is closed, which the system
// does when the program ends however it ends, then ends this process. It
// takes no bytes, so the process's own loop reads the socket as before.
void* watch_program(void* socket)
{
    pollfd program{static_cast<int>(reinterpret_cast<intptr_t>(socket)), 0, 0};
    for (;;) {
        if (poll(&program, 1, -1) > 0 && (program.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            _exit(0);
        }
    }
}

} // namespace

bool open_pipe(int ends[2])
{
    return pipe(ends) == 0 && close_on_exec(ends);
}

bool open_socket_pair(int ends[2])
{
    return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 && close_on_exec(ends);
}

// SIGPIPE is set aside for the one send; the program itself ignores it all
// the time, and the window's process wants the default for its libraries.
ssize_t send_without_sigpipe(int socket, const void* bytes, std::size_t size, int flags)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before{};
    sigaction(SIGPIPE, &ignore, &before);
    const ssize_t sent = send(socket, bytes, size, flags);
    const int error = errno;
    sigaction(SIGPIPE, &before, nullptr);
    errno = error;
    return sent;
}

bool end_with_program(pid_t program, int program_socket)
{
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, watch_program,
                       reinterpret_cast<void*>(static_cast<intptr_t>(program_socket))) == 0) {
        pthread_detach(watcher);
    }
    return getppid() == program;
}
