#include "console.h"

#include "console_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes of an escape sequence or a UTF-8 character arrive together; this is
// how long to wait for the rest of one once its first byte is in.
constexpr int KEY_TAIL_MS = 50;

bool stdin_is_terminal = false;
termios saved_termios{};
volatile std::sig_atomic_t terminal_changed = 0;
RestoreHook restore_hook = nullptr;
SignalCleanup signal_cleanup = nullptr;

// Input already read from the terminal but not yet taken as a key, for
// example keys that arrived while we were waiting for a terminal's reply.
std::deque<unsigned char> pending_input;

void ensure_descriptor_open(int fd, int flags)
{
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    // A closed standard descriptor would be handed to the next file we open,
    // and key reads would then eat the picture.
    int opened = open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

void apply_key_mode()
{
    termios raw = saved_termios;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        terminal_changed = 1;
    }
}

// Only async-signal-safe calls: this also runs from signal handlers.
void put_terminal_back()
{
    if (restore_hook) {
        restore_hook();
    }
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
        terminal_changed = 0;
    }
}

extern "C" void on_terminating_signal(int sig)
{
    if (signal_cleanup) {
        signal_cleanup();
    }
    put_terminal_back();
    std::signal(sig, SIG_DFL);
    std::raise(sig); // delivered once the handler returns, with the usual status
}

extern "C" void on_stop_signal(int)
{
    int saved_errno = errno;
    bool was_changed = terminal_changed != 0;
    put_terminal_back();
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    // Resumed: back to key-at-a-time input.
    struct sigaction again{};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (was_changed) {
        apply_key_mode();
    }
    errno = saved_errno;
}

void install_handler(int sig, void (*handler)(int))
{
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return; // started under nohup or similar: keep ignoring it
    }
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Reads one byte from standard input, pending bytes first. timeout_ms < 0
// blocks. Returns -1 at end of input, on an error or when the time is up.
int read_byte_within(int timeout_ms)
{
    if (!pending_input.empty()) {
        int byte = pending_input.front();
        pending_input.pop_front();
        return byte;
    }
    if (timeout_ms >= 0 && !input_ready_within(timeout_ms)) {
        return -1;
    }
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

void push_back_byte(int byte)
{
    if (byte >= 0) {
        pending_input.push_front(static_cast<unsigned char>(byte));
    }
}

// The rest of a key whose first byte was ESC: a CSI or SS3 sequence, an
// Alt-modified key, or nothing (the Escape key itself). Returns false when it
// was no key but a terminal's late answer to a question we asked (device
// attributes, ESC [ ? ... c, or an application program command, ESC _ ... ST).
bool take_escape_tail()
{
    int next = read_byte_within(KEY_TAIL_MS);
    if (next == '[') {
        bool report = false;
        for (bool first = true;; first = false) {
            int byte = read_byte_within(KEY_TAIL_MS);
            if (first && byte == '?') {
                report = true;
            }
            if (byte < 0 || (byte >= 0x40 && byte <= 0x7E)) {
                return !(report && byte == 'c');
            }
        }
    }
    if (next == '_') {
        int byte = read_byte_within(KEY_TAIL_MS);
        if (byte < 0) {
            return true; // Alt+_
        }
        for (; byte >= 0; byte = read_byte_within(KEY_TAIL_MS)) {
            if (byte == 0x1B && read_byte_within(KEY_TAIL_MS) == '\\') {
                break;
            }
        }
        return false;
    }
    if (next == 'O') {
        read_byte_within(KEY_TAIL_MS);
    }
    // Alt+key sends ESC and the key: one press. A lone ESC needs nothing more.
    return true;
}

void take_utf8_tail(int lead)
{
    int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (int i = 0; i < continuation; ++i) {
        int byte = read_byte_within(KEY_TAIL_MS);
        if (byte < 0) {
            return;
        }
        if ((byte & 0xC0) != 0x80) {
            push_back_byte(byte); // start of the next key
            return;
        }
    }
}

} // namespace

bool input_ready_within(int timeout_ms)
{
    if (!pending_input.empty()) {
        return true;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int ready = poll(&fd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready != 0; // errors and hang-ups count as ready: the read will say
    }
}

void queue_pending_input(const unsigned char* bytes, std::size_t count)
{
    pending_input.insert(pending_input.end(), bytes, bytes + count);
}

bool console_input_is_terminal()
{
    return stdin_is_terminal;
}

void set_console_restore_hook(RestoreHook hook)
{
    restore_hook = hook;
}

void set_signal_cleanup(SignalCleanup cleanup)
{
    signal_cleanup = cleanup;
}

void take_one_key()
{
    for (;;) {
        int first = read_byte_within(-1);
        if (first < 0 || !stdin_is_terminal) {
            return;
        }
        if (first != 0x1B) {
            if (first >= 0xC0) {
                take_utf8_tail(first);
            }
            return;
        }
        if (take_escape_tail()) {
            return;
        }
    }
}

void start_console()
{
    ensure_descriptor_open(STDIN_FILENO, O_RDONLY);
    ensure_descriptor_open(STDOUT_FILENO, O_WRONLY);
    ensure_descriptor_open(STDERR_FILENO, O_WRONLY);

    // Progress dots must appear one by one on a terminal; a redirected
    // transcript is written in large blocks.
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }

    install_handler(SIGINT, on_terminating_signal);
    install_handler(SIGTERM, on_terminating_signal);
    install_handler(SIGHUP, on_terminating_signal);
    install_handler(SIGQUIT, on_terminating_signal);
    // A reader of standard output that has gone must not cost the files; the
    // failed write is reported at the end instead.
    std::signal(SIGPIPE, SIG_IGN);

    stdin_is_terminal = isatty(STDIN_FILENO) != 0;
    if (stdin_is_terminal && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        std::atexit(restore_console);
        install_handler(SIGTSTP, on_stop_signal);
        apply_key_mode();
    }
}

void restore_console()
{
    put_terminal_back();
}
