#include "process_calls.h"

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool open_pipe(int ends[2])
{
    return pipe2(ends, O_CLOEXEC) == 0;
}

bool open_socket_pair(int ends[2])
{
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
}

ssize_t send_without_sigpipe(int socket, const void* bytes, std::size_t size, int flags)
{
    return send(socket, bytes, size, flags | MSG_NOSIGNAL);
}

bool end_with_program(pid_t program, int)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have gone between fork and this call; then the signal
    // never comes.
    return getppid() == program;
}
