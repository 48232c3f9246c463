#include "console.h"

#include "console_internal.h"
#include "terminal_input.h"
#include "timing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {


bool stdin_is_terminal = false;
termios saved_termios{};
volatile std::sig_atomic_t terminal_changed = 0;
volatile std::sig_atomic_t key_mode_wanted = 0;
volatile std::sig_atomic_t view_changed = 0;
RestoreHook restore_hook = nullptr;
SignalCleanup signal_cleanup = nullptr;

// Input already read from the terminal but not yet taken as a key, for
// example keys that arrived while we were waiting for a terminal's reply.
std::deque<unsigned char> pending_input;

// Whole keys typed while the terminal was asked: the next key presses.
std::deque<std::string> keys_set_aside;

// Our questions to the terminal went unanswered so far (see
// expect_late_answers), and when the first of them went out.
volatile std::sig_atomic_t answers_expected = 0;
timespec questions_sent{};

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

long long milliseconds_since(const timespec& then)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000LL + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// Answers still on their way when the program ends, however it ends, would
// reach the shell as typed text. They are read and dropped up to the device
// attributes answer, which comes last, within the time an answer has in all.
// One byte at a time, so that nothing after it is taken from the shell.
// Only async-signal-safe calls: this also runs from signal handlers. The
// terminal must still be in key mode, or the answers would wait for a line's
// end that never comes.
void drop_late_answers()
{
    if (!answers_expected || !terminal_changed) {
        return;
    }
    answers_expected = 0;
    KeyReader reader; // never allocates; tells the device attributes answer apart by itself
    const long long limit = time_limits().answer_total.count();
    for (;;) {
        const long long left = limit - milliseconds_since(questions_sent);
        pollfd fd{STDIN_FILENO, POLLIN, {}}; // revents is poll's to set
        const int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        unsigned char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        for (;;) { // a byte not taken begins the next piece
            const KeyReader::Step step = reader.take(byte);
            if (step == KeyReader::Step::more) {
                break;
            }
            if (reader.kind() == PieceKind::device_attributes) {
                return;
            }
            if (step == KeyReader::Step::ended) {
                break;
            }
        }
    }
}

// Only async-signal-safe calls: this also runs from signal handlers.
void put_terminal_back()
{
    int saved_errno = errno;
    if (restore_hook) {
        restore_hook();
    }
    drop_late_answers();
    errno = saved_errno;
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

extern "C" void on_resize_signal(int)
{
    view_changed = 1;
}

// Continued after a stop, by our own Ctrl-Z handling or by SIGSTOP: the shell
// had the terminal meanwhile, so key mode comes back and a shown picture has
// to be drawn again. Only when we are in the foreground: a process put in the
// background with bg would be stopped by its own tcsetattr.
extern "C" void on_continue_signal(int)
{
    int saved_errno = errno;
    if (key_mode_wanted && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        apply_key_mode();
    }
    view_changed = 1;
    errno = saved_errno;
}

void install_handler(int sig, void (*handler)(int), int flags = 0)
{
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return; // started under nohup or similar: keep ignoring it
    }
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Ctrl-Z: the terminal goes back to the shell, then we stop for real with the
// default action. The signal is blocked inside its own handler, so it must be
// unblocked for the raise to stop us; continuing returns here, and the
// SIGCONT handler has already put key mode back.
extern "C" void on_stop_signal(int)
{
    int saved_errno = errno;
    put_terminal_back();
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t only_stop;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
    raise(SIGTSTP);
    // Continued. Returning from the handler blocks nothing that was not blocked before.
    struct sigaction again{};
    again.sa_handler = on_stop_signal;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved_errno;
}

// Waits until standard input is readable. EAGAIN from a descriptor that an
// earlier program left non-blocking means no byte yet, never a key.
bool wait_readable(int timeout_ms)
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int ready = poll(&fd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            if (timeout_ms >= 0) {
                return false; // the caller looks at the clock and the signals again
            }
            continue;
        }
        return ready != 0; // errors and hang-ups count as ready: the read will say
    }
}

constexpr int READ_TIMED_OUT = -2;
constexpr int READ_ENDED = -1;

// Reads one byte from standard input, pending bytes first. timeout_ms < 0
// blocks. Returns READ_ENDED at end of input or on an error and
// READ_TIMED_OUT when the time is up.
int read_byte_within(int timeout_ms)
{
    if (!pending_input.empty()) {
        int byte = pending_input.front();
        pending_input.pop_front();
        return byte;
    }
    // One byte at a time: what follows the last key belongs to whoever reads
    // the input after us, the shell or the rest of a script.
    unsigned char byte = 0;
    std::ptrdiff_t got = read_input(&byte, 1, timeout_ms);
    if (got == 0) {
        return READ_ENDED;
    }
    if (got < 0) {
        return READ_TIMED_OUT;
    }
    return byte;
}

} // namespace

std::ptrdiff_t StandardInput::read(unsigned char* bytes, std::size_t size, std::optional<InputTime> until)
{
    if (pending_ == PendingInput::read_first && !pending_input.empty()) {
        std::size_t count = std::min(size, pending_input.size());
        std::copy_n(pending_input.begin(), count, bytes);
        pending_input.erase(pending_input.begin(), pending_input.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<std::ptrdiff_t>(count);
    }
    int timeout_ms = -1;
    if (until) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now()).count();
        timeout_ms = static_cast<int>(std::max<long long>(left, 0));
    }
    return read_input(bytes, size, timeout_ms);
}

void expect_late_answers(bool expected)
{
    if (expected && !answers_expected) {
        clock_gettime(CLOCK_MONOTONIC, &questions_sent);
    }
    answers_expected = expected;
}

std::ptrdiff_t read_input(unsigned char* buffer, std::size_t size, int timeout_ms)
{
    for (;;) {
        if (timeout_ms >= 0 && !wait_readable(timeout_ms)) {
            return -1;
        }
        ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (timeout_ms < 0) {
                wait_readable(-1);
            }
            continue;
        }
        return 0; // a read error ends the input as end of file does
    }
}

bool take_view_changed()
{
    bool was = view_changed != 0;
    view_changed = 0;
    return was;
}

bool input_ready_within(int timeout_ms)
{
    return !pending_input.empty() || !keys_set_aside.empty() || wait_readable(timeout_ms);
}

std::string take_pending_input()
{
    std::string bytes(pending_input.begin(), pending_input.end());
    pending_input.clear();
    return bytes;
}

void set_aside_keys(std::vector<std::string> keys)
{
    for (std::string& key : keys) {
        keys_set_aside.push_back(std::move(key));
    }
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

void take_key()
{
    if (!stdin_is_terminal) {
        read_byte_within(-1); // one byte; at end of input, nothing to wait for
        return;
    }
    if (!keys_set_aside.empty()) {
        keys_set_aside.pop_front(); // cut out whole already, so nothing read later joins it
        return;
    }
    StandardInput input(PendingInput::read_first);
    KeyPress press = take_key_press(input, time_limits(), answers_expected != 0);
    if (press.answers_in) {
        answers_expected = 0;
    }
    if (press.next) {
        pending_input.push_front(*press.next); // the start of what comes next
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
    // Restarted calls: an interrupted write of the transcript must not lose bytes.
    install_handler(SIGWINCH, on_resize_signal, SA_RESTART);

    stdin_is_terminal = isatty(STDIN_FILENO) != 0;
    if (stdin_is_terminal && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        std::atexit(restore_console);
        key_mode_wanted = 1;
        install_handler(SIGCONT, on_continue_signal, SA_RESTART);
        install_handler(SIGTSTP, on_stop_signal, SA_RESTART);
        apply_key_mode();
    }
}

void restore_console()
{
    key_mode_wanted = 0;
    put_terminal_back();
}
