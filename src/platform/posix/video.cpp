#include "video.h"

#include "console_internal.h"
#include "display_child.h"
#include "module_location.h"
#include "process_calls.h"
#include "terminal_graphics.h"
#include "timing.h"
#include "viewer_rules.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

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
// What the window's process prints is taken this much at a time.
constexpr std::size_t ERROR_READ_BYTES = 1024;
// "<width> x <height>" of two ints, and room to spare.
constexpr std::size_t DISPLAY_SIZE_TEXT_CAP = 40;

// The window's process reads display memory on every redraw, so it lives in
// a mapping that the fork shares rather than copies. Without one, a window
// would show only the black of the moment it opened: the picture is then not
// shown in a window at all, and the line says why. The classic picture's
// memory is there from the start; another picture gets one of its size.
int shared_memory_error = 0;

std::uint8_t* map_shared(std::size_t bytes)
{
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return shared != MAP_FAILED ? static_cast<std::uint8_t*>(shared) : nullptr;
}

std::uint8_t* make_classic_memory()
{
    std::uint8_t* shared = map_shared(picture_bytes(ShownPicture{}));
    if (shared != nullptr) {
        return shared;
    }
    shared_memory_error = errno;
    static std::uint8_t fallback[picture_bytes(ShownPicture{})];
    return fallback;
}

std::uint8_t* const classic_memory = make_classic_memory();
const int classic_memory_error = shared_memory_error;

ShownPicture picture;
std::uint8_t* vga_memory = classic_memory;
// Memory of a picture of another size: mapped, or taken from the heap where
// no mapping can be had (a terminal picture needs none).
std::uint8_t* other_mapping = nullptr;
std::size_t other_mapping_bytes = 0;
std::unique_ptr<std::uint8_t[]> other_heap;

void let_go_of_other_memory()
{
    if (other_mapping != nullptr) {
        munmap(other_mapping, other_mapping_bytes);
        other_mapping = nullptr;
        other_mapping_bytes = 0;
    }
    other_heap.reset();
}

struct WindowProcess {
    pid_t pid = -1;
    int socket = -1;
    int errors = -1; // read end of the child's standard error; -1 once at its end
    std::string error_text;
};

WindowProcess window;

bool is_set_and_not_empty(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

#ifdef TAVELIN_DISPLAY_MODULE
constexpr const char* DISPLAY_MODULE_NAME = TAVELIN_DISPLAY_MODULE;
#else
constexpr const char* DISPLAY_MODULE_NAME = nullptr; // built without the window
#endif

void say_on_stderr(std::string_view lead, const std::string& why)
{
    say_on_standard_error(message_line(lead, why));
}

// The picture stays pixel-exact at its own size, cropped evenly; the user is
// told why its edges and guide squares are missing.
void say_too_small(const std::string& display_size)
{
    int width = 0;
    int height = 0;
    if (std::sscanf(display_size.c_str(), "%d x %d", &width, &height) == 2) {
        say_on_standard_error(too_small_line(picture.width, picture.height, width, height));
    }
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
    char buffer[ERROR_READ_BYTES];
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
            usleep(static_cast<useconds_t>(std::chrono::microseconds(look_every::window_end).count()));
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
    return with_last_words(how, window.error_text);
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
        while (send_without_sigpipe(window.socket, &message, 1, MSG_DONTWAIT) < 0 && errno == EINTR) {
        }
    }
}

// The window went away on its own: one line says so, and the key wait goes
// on with the terminal alone.
void lose_window(std::string_view lead, int limit_ms)
{
    if (window.pid < 0) {
        return;
    }
    say_on_stderr(lead, why_child_ended(reap_child(limit_ms), limit_ms));
}

// Where the window's module is, when a window can be opened at all; empty
// with the reason when not.
std::string display_module_path(std::string& why)
{
    if (!is_set_and_not_empty("DISPLAY") && !is_set_and_not_empty("WAYLAND_DISPLAY") &&
        !is_set_and_not_empty("SDL_VIDEODRIVER")) {
        why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return "";
    }
    if (DISPLAY_MODULE_NAME == nullptr) {
        why = "this program was built without its window";
        return "";
    }
    // Where the program's own file cannot be told, the module is not loaded
    // at all, rather than from whatever folder the run happens to be in.
    const ModuleSearch search = find_display_module();
    if (search.looked_in.empty()) {
        why = "cannot find the program's own folder to load its display module from";
        return "";
    }
    if (search.found.empty()) {
        why = missing_module(search.looked_in);
        return "";
    }
    if (shared_memory_error != 0) {
        why = std::string("no memory to share with the window's process: ") + std::strerror(shared_memory_error);
        return "";
    }
    return search.found;
}

// Forks the window's process, which loads module_path; `window` then holds
// it. False with the reason when it could not be started.
bool start_window_process(const std::string& module_path, std::string& why)
{
    // A shell may have set SIGCHLD to ignored, and that is inherited: the
    // system would then reap the window's process itself, and how it ended
    // would be lost.
    struct sigaction child_signal{};
    if (sigaction(SIGCHLD, nullptr, &child_signal) == 0 && child_signal.sa_handler == SIG_IGN) {
        std::signal(SIGCHLD, SIG_DFL);
    }

    int pair[2];
    int pipe_ends[2];
    if (!open_socket_pair(pair)) {
        why = std::string("cannot start the window's process: ") + std::strerror(errno);
        return false;
    }
    if (!open_pipe(pipe_ends)) {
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
        run_display_child({module_path.c_str(), vga_memory, picture, pair[1], pipe_ends[1], parent});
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
    return true;
}

// The rest of a message from the window's process, up to `end` (not kept)
// or the end of the socket, at most `cap` bytes of it kept.
std::string read_message_text(std::optional<char> end, std::size_t cap)
{
    std::string text;
    char c = 0;
    while (recv(window.socket, &c, 1, 0) == 1 && c != end) {
        if (text.size() < cap) {
            text += c;
        }
    }
    return text;
}

// Waits until the window's process says whether the window is open; its
// open limit starts again once the module is in, so that loading SDL, slow
// on a busy machine, does not eat the time the window has to open. False
// with the reason when it is not open; the process is then gone.
bool await_window_opening(std::string& why)
{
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
            why = no_answer_within(time_limits().window_open);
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
            too_small_display = read_message_text('\n', DISPLAY_SIZE_TEXT_CAP); // sent whole, just before `opened`
            continue;
        }
        if (got > 0 && message == display_message::opened) {
            if (!too_small_display.empty()) {
                say_too_small(too_small_display);
            }
            return true;
        }
        if (got > 0 && message == display_message::cannot_open) {
            why = read_message_text(std::nullopt, std::string::npos); // up to the end of the process
            reap_child(static_cast<int>(time_limits().window_close.count()));
            return false;
        }
        const int limit_ms = static_cast<int>(time_limits().window_close.count());
        why = why_child_ended(reap_child(limit_ms), limit_ms);
        return false;
    }
}

// Starts the window's process and waits until it says whether the window is
// open. False with the reason when it is not.
bool open_window(std::string& why)
{
    const std::string module_path = display_module_path(why);
    return !module_path.empty() && start_window_process(module_path, why) && await_window_opening(why);
}

// Ctrl-C typed in a terminal whose signal keys are off (stty -isig) is an
// ordinary key.
bool interrupt_key_on()
{
    termios modes{};
    return !(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ISIG) == 0);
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

bool set_shown_picture(const ShownPicture& shown)
{
    if (!shown_picture_valid(shown)) {
        return false;
    }
    close_window(); // it reads the memory that goes now
    const std::size_t bytes = picture_bytes(shown);
    if (bytes == picture_bytes(picture)) {
        picture = shown;
        std::memset(vga_memory, 0, bytes);
        return true;
    }
    std::uint8_t* memory = classic_memory;
    int error = classic_memory_error;
    std::uint8_t* mapping = nullptr;
    std::unique_ptr<std::uint8_t[]> heap;
    if (bytes != picture_bytes(ShownPicture{})) {
        mapping = map_shared(bytes);
        error = mapping != nullptr ? 0 : errno;
        if (mapping == nullptr) {
            heap.reset(new (std::nothrow) std::uint8_t[bytes]);
            if (heap == nullptr) {
                return false;
            }
        }
        memory = mapping != nullptr ? mapping : heap.get();
    }
    let_go_of_other_memory();
    other_mapping = mapping;
    other_mapping_bytes = mapping != nullptr ? bytes : 0;
    other_heap = std::move(heap);
    shared_memory_error = error;
    vga_memory = memory;
    picture = shown;
    std::memset(vga_memory, 0, bytes);
    return true;
}

const ShownPicture& shown_picture()
{
    return picture;
}

std::uint8_t* display_memory()
{
    return vga_memory;
}

std::size_t display_memory_bytes()
{
    return picture_bytes(picture);
}

void set_graphics_mode()
{
    std::memset(vga_memory, 0, display_memory_bytes());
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
        draw_terminal_graphics(vga_memory, picture);
        while (!input_ready_within(static_cast<int>(look_every::terminal_view.count()))) {
            refresh_terminal_graphics(vga_memory, picture);
        }
        take_key();
        return;
    }
    tell_child(display_message::redraw);
    for (;;) {
        if (window.pid < 0 || input_ready_within(0)) {
            take_key();
            return;
        }
        pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {window.socket, POLLIN, 0}, {window.errors, POLLIN, 0}};
        if (poll(watched, window.errors >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue; // a signal; its handler has done what it must
            }
            take_key();
            return;
        }
        read_child_errors();
        char message = 0;
        int got = read_message(message);
        if (got > 0 && (message == display_message::key || message == display_message::closed)) {
            return;
        }
        const KeyDown ctrl_c{std::nullopt, true, true, false, false};
        if (got > 0 && message == display_message::interrupt &&
            meaning_of_key_down(ctrl_c, interrupt_key_on()) == KeyMeaning::key) {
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
