#include "video.h"

#include "console_internal.h"
#include "display_child.h"
#include "module_location.h"
#include "picture_layout.h"
#include "printable.h"
#include "terminal_graphics.h"
#include "timing.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The window's limits are in time_limits(): a display server can accept the
// connection and then never answer. Loading SDL and its libraries, slow on a
// busy machine, gets the open limit of its own.
// The last part of what the window's process printed is kept for the line
// that says why the picture went.
constexpr std::size_t KEPT_ERROR_TEXT = 4096;
constexpr std::size_t MAX_REASON_LENGTH = 600;

const char* const COULD_NOT_SHOW = "tavelin: the picture could not be shown: ";
const char* const STOPPED_SHOWING = "tavelin: the picture stopped being shown: ";

// How often the key wait looks for a stop or a resize while a picture is
// drawn in the terminal; a signal usually ends the look earlier.
constexpr int TERMINAL_LOOK_MS = 250;

// The window's process reads display memory on every redraw, so it lives in
// a mapping that the fork shares rather than copies. Without one, a window
// would show only the black of the moment it opened: the picture is then not
// shown in a window at all, and the line says why.
int shared_memory_error = 0;

std::uint8_t* make_display_memory()
{
    void* shared = mmap(nullptr, DISPLAY_MEMORY_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) {
        return static_cast<std::uint8_t*>(shared);
    }
    shared_memory_error = errno;
    static std::uint8_t fallback[DISPLAY_MEMORY_BYTES];
    return fallback;
}

std::uint8_t* const vga_memory = make_display_memory();

struct WindowProcess {
    pid_t pid = -1;
    int socket = -1;
    int errors = -1; // read end of the child's standard error; -1 once at its end
    std::string error_text;
};

WindowProcess window;

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

#ifdef TAVELIN_DISPLAY_MODULE
constexpr const char* DISPLAY_MODULE_NAME = TAVELIN_DISPLAY_MODULE;
#else
constexpr const char* DISPLAY_MODULE_NAME = nullptr; // built without the window
#endif

void say_on_stderr(const char* prefix, const std::string& why)
{
    std::fflush(stdout);
    // Text from SDL, a driver or a library: an escape sequence or a line
    // break in, say, SDL_VIDEODRIVER must neither act on the terminal nor
    // split the line.
    std::string line = prefix + printable(why, MAX_REASON_LENGTH) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// "5 seconds", "0.5 seconds", "1 second".
std::string seconds_text(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
        std::string digits = fraction;
        digits.erase(digits.find_last_not_of('0') + 1);
        text += digits;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

// The picture stays pixel-exact at its own size, cropped evenly; the user is
// told why its edges and guide squares are missing.
void say_too_small(const std::string& display_size)
{
    std::fflush(stdout);
    std::string line = "tavelin: the picture needs a display of at least " + std::to_string(LAYOUT_PICTURE_WIDTH) +
                       " x " + std::to_string(LAYOUT_PICTURE_HEIGHT) + " pixels; this one is " +
                       printable(display_size) + ", so the picture's edges are not shown\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

void close_descriptor(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Takes what the child printed, without waiting; keeps the tail.
void read_child_errors()
{
    char buffer[1024];
    while (window.errors >= 0) {
        ssize_t got = read(window.errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return;
        }
        if (got <= 0) {
            close_descriptor(window.errors);
            return;
        }
        window.error_text.append(buffer, static_cast<std::size_t>(got));
        if (window.error_text.size() > KEPT_ERROR_TEXT) {
            window.error_text.erase(0, window.error_text.size() - KEPT_ERROR_TEXT);
        }
    }
}

// The last message: libraries print their noise first and the cause last.
// Lines that begin with blanks go on the message before them, as Xlib's
// "XIO: fatal IO error ... / after 208 requests ..." does; they are joined.
std::string last_line_of(const std::string& text)
{
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return "";
    }
    std::size_t start = 0;
    for (std::size_t look = end;;) {
        std::size_t line_break = text.find_last_of("\r\n", look);
        start = line_break == std::string::npos ? 0 : line_break + 1;
        const bool continued = text[start] == ' ' || text[start] == '\t';
        if (!continued || line_break == std::string::npos) {
            break;
        }
        look = text.find_last_not_of("\r\n", line_break);
        if (look == std::string::npos) {
            break;
        }
    }
    std::string message;
    bool blank = false;
    for (std::size_t i = start; i <= end; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !message.empty();
            continue;
        }
        if (blank) {
            message += ' ';
            blank = false;
        }
        message += c;
    }
    return message;
}

struct ChildEnd {
    std::optional<int> status; // as waitpid reports it; nothing when that cannot be learnt
    bool stopped = false;      // still there at the limit, so ended by us
};

// Waits for the child to end, at most `limit_ms`, then ends it; reaps it in
// any case (unless it was reaped elsewhere).
ChildEnd reap_child(int limit_ms)
{
    bool stopped = false;
    int status = 0;
    bool known = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        pid_t done = waitpid(window.pid, &status, WNOHANG);
        if (done == window.pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            known = false;
            break;
        }
        if (done == 0 && milliseconds_until(deadline) == 0) {
            kill(window.pid, SIGKILL);
            stopped = true;
            pid_t ended = -1;
            while ((ended = waitpid(window.pid, &status, 0)) < 0 && errno == EINTR) {
            }
            known = ended == window.pid;
            break;
        }
        if (done == 0) {
            read_child_errors(); // a child blocked on a full pipe would never end
            usleep(5000);
        }
    }
    read_child_errors();
    window.pid = -1;
    close_descriptor(window.socket);
    close_descriptor(window.errors);
    if (!known) {
        return {std::nullopt, stopped};
    }
    return {status, stopped};
}

// How the child ended first, then its own last words, which say why.
std::string why_child_ended(const ChildEnd& end, int limit_ms)
{
    const std::optional<int>& status = end.status;
    std::string how;
    if (end.stopped) {
        how = "the window's process did not end within " + seconds_text(std::chrono::milliseconds(limit_ms)) +
              " and was stopped";
    } else if (!status) {
        how = "the window's process ended, how could not be learnt";
    } else if (WIFSIGNALED(*status)) {
        const char* name = strsignal(WTERMSIG(*status));
        how = "the window's process was ended by signal " + std::to_string(WTERMSIG(*status)) +
              (name != nullptr ? std::string(" (") + name + ")" : "");
    } else if (WIFEXITED(*status)) {
        how = "the window's process ended with status " + std::to_string(WEXITSTATUS(*status));
    } else {
        how = "the window's process ended";
    }
    std::string said = last_line_of(window.error_text);
    return said.empty() ? how : how + "; its last words: " + said;
}

// Reads one message byte from the child, without waiting. Returns 0 when
// there is none yet, -1 when the socket is at its end.
int read_message(char& message)
{
    for (;;) {
        ssize_t got = recv(window.socket, &message, 1, MSG_DONTWAIT);
        if (got == 1) {
            return 1;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return -1;
    }
}

void tell_child(char message)
{
    if (window.socket >= 0) {
        while (send(window.socket, &message, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
        }
    }
}

// The window went away on its own: one line says so, and the key wait goes
// on with the terminal alone.
void lose_window(const char* prefix, int limit_ms)
{
    if (window.pid < 0) {
        return;
    }
    say_on_stderr(prefix, why_child_ended(reap_child(limit_ms), limit_ms));
}

// Starts the window's process and waits until it says whether the window is
// open. False with the reason when it is not.
bool open_window(std::string& why)
{
    if (!environment_names("DISPLAY") && !environment_names("WAYLAND_DISPLAY") &&
        !environment_names("SDL_VIDEODRIVER")) {
        why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    if (DISPLAY_MODULE_NAME == nullptr) {
        why = "this program was built without its window";
        return false;
    }
    // Where the program's own file cannot be told, the module is not loaded
    // at all, rather than from whatever folder the run happens to be in.
    const ModuleSearch search = find_display_module();
    if (search.looked_in.empty()) {
        why = "cannot find the program's own folder to load its display module from";
        return false;
    }
    if (search.found.empty()) {
        why = "its display module is missing: looked for " + search.looked_in.front();
        for (std::size_t i = 1; i < search.looked_in.size(); ++i) {
            why += (i + 1 == search.looked_in.size() ? " and " : ", ") + search.looked_in[i];
        }
        return false;
    }
    const std::string& module_path = search.found;
    if (shared_memory_error != 0) {
        why = std::string("no memory to share with the window's process: ") + std::strerror(shared_memory_error);
        return false;
    }
    // A shell may have set SIGCHLD to ignored, and that is inherited: the
    // system would then reap the window's process itself, and how it ended
    // would be lost.
    struct sigaction child_signal{};
    if (sigaction(SIGCHLD, nullptr, &child_signal) == 0 && child_signal.sa_handler == SIG_IGN) {
        std::signal(SIGCHLD, SIG_DFL);
    }

    int pair[2];
    int pipe_ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("cannot start the window's process: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        why = std::string("cannot start the window's process: ") + std::strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    // Nothing buffered may be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        close(pipe_ends[0]);
        run_display_child({module_path.c_str(), vga_memory, pair[1], pipe_ends[1], parent});
    }
    close(pair[1]);
    close(pipe_ends[1]);
    if (pid < 0) {
        why = std::string("cannot start the window's process: ") + std::strerror(errno);
        close(pair[0]);
        close(pipe_ends[0]);
        return false;
    }
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    window = WindowProcess{pid, pair[0], pipe_ends[0], ""};
    std::string too_small_display;

    auto deadline = std::chrono::steady_clock::now() + time_limits().window_open;
    for (;;) {
        pollfd watched[2] = {{window.socket, POLLIN, 0}, {window.errors, POLLIN, 0}};
        int ready = poll(watched, window.errors >= 0 ? 2 : 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            reap_child(0);
            why = "the display did not answer within " + seconds_text(time_limits().window_open);
            return false;
        }
        read_child_errors();
        char message = 0;
        int got = read_message(message);
        if (got == 0) {
            continue;
        }
        if (got > 0 && message == display_message::loaded) {
            deadline = std::chrono::steady_clock::now() + time_limits().window_open;
            continue;
        }
        if (got > 0 && message == display_message::too_small) {
            // Sent whole, just before `opened`.
            char c = 0;
            while (recv(window.socket, &c, 1, 0) == 1 && c != '\n') {
                if (too_small_display.size() < 40) {
                    too_small_display += c;
                }
            }
            continue;
        }
        if (got > 0 && message == display_message::opened) {
            if (!too_small_display.empty()) {
                say_too_small(too_small_display);
            }
            return true;
        }
        if (got > 0 && message == display_message::cannot_open) {
            // The reason follows, up to the end of the child.
            std::string reason;
            char c = 0;
            while (recv(window.socket, &c, 1, 0) == 1) {
                reason += c;
            }
            reap_child(static_cast<int>(time_limits().window_close.count()));
            why = reason;
            return false;
        }
        const int limit_ms = static_cast<int>(time_limits().window_close.count());
        why = why_child_ended(reap_child(limit_ms), limit_ms);
        return false;
    }
}

// Ctrl-C typed in a terminal whose signal keys are off (stty -isig) is an
// ordinary key; in the window it is the same.
bool ctrl_c_is_a_key()
{
    termios modes{};
    return isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ISIG) == 0;
}

void close_window()
{
    if (window.pid < 0) {
        return;
    }
    tell_child(display_message::close);
    // A clean close ends the child with status 0 and nothing to report. One
    // that is only slow to close (a busy machine, a sanitizer, a display
    // server that stopped answering) has shown its picture all the same:
    // ending it at the limit is no failure to report.
    const int limit_ms = static_cast<int>(time_limits().window_close.count());
    const ChildEnd end = reap_child(limit_ms);
    const std::optional<int>& status = end.status;
    if (!end.stopped && (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)) {
        say_on_stderr(STOPPED_SHOWING, why_child_ended(end, limit_ms));
    }
}

} // namespace

std::uint8_t* display_memory()
{
    return vga_memory;
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, DISPLAY_MEMORY_BYTES);
    close_window();
    std::string why;
    if (open_window(why)) {
        return;
    }
    std::string terminal_why;
    if (open_terminal_graphics(terminal_why)) {
        return;
    }
    if (!terminal_why.empty()) {
        why += "; " + terminal_why;
    }
    // Not a failure of the run: the files are still written, marks and all.
    say_on_stderr(COULD_NOT_SHOW, why);
}

// The terminal never left its text while the picture was in a window, and
// leaving the alternate screen brings it back after a terminal picture:
// clearing it would only destroy the user's lines and our own reports.
void set_text_mode()
{
    close_window();
    // No clear: the terminal's text is the user's, and leaving the alternate
    // screen of a terminal picture brings it back.
    if (terminal_graphics_is_open()) {
        close_terminal_graphics();
    }
}

// Display memory is only complete once the program waits for the viewer, so
// this is where it is put on show. The picture is watched from here and keys
// are taken from the console below; a key typed in the terminal counts as
// much as one in the window, and keys typed ahead come first. End of input
// counts as a key.
void wait_for_key()
{
    // Prompts must be visible before we block, also on a pipe.
    std::fflush(stdout);
    if (terminal_graphics_is_open()) {
        // Drawn again after Ctrl-Z and fg, or when the window's size changes.
        draw_terminal_graphics(vga_memory);
        while (!input_ready_within(TERMINAL_LOOK_MS)) {
            refresh_terminal_graphics(vga_memory);
        }
        take_one_key();
        return;
    }
    tell_child(display_message::redraw);
    for (;;) {
        if (window.pid < 0 || input_ready_within(0)) {
            take_one_key();
            return;
        }
        pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {window.socket, POLLIN, 0}, {window.errors, POLLIN, 0}};
        if (poll(watched, window.errors >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue; // a signal; its handler has done what it must
            }
            take_one_key();
            return;
        }
        read_child_errors();
        char message = 0;
        int got = read_message(message);
        if (got > 0 && (message == display_message::key || message == display_message::closed)) {
            return;
        }
        if (got > 0 && message == display_message::interrupt && ctrl_c_is_a_key()) {
            return;
        }
        if (got > 0 && message == display_message::interrupt) {
            // The program's own handler puts the terminal back and ends the
            // run; where SIGINT is ignored, nothing happens, as in the terminal.
            std::raise(SIGINT);
        }
        if (got < 0) {
            lose_window(STOPPED_SHOWING, static_cast<int>(time_limits().window_close.count()));
        }
    }
}
