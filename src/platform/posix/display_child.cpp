/*
 * Shows the picture in a window from a forked child, which talks to the program over a socket in
 * one-byte messages, two of them followed by text. The child first cuts itself off from the
 * terminal and the inherited signal handlers, and only then loads the display module, so library
 * code never runs with them in place. It reports each stage, loaded, then opened or a reason for
 * failing, and presents the picture once. After that a loop alternates between the program's
 * messages and the window's events until either side closes.
 */
#include "display_child.h"

#include "picture_layout.h"
#include "process_calls.h"
#include "sdl_display.h"
#include "timing.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The module's reason for not opening: a sentence from SDL or the system.
constexpr std::size_t REASON_BYTES = 256;

// A stream socket may take only part of the text, so the rest is sent from where the last call
// stopped. A failure is dropped without a word: there is nobody left to tell, and the message loop
// ends by itself once its recv fails or finds the end.
void send_text(int socket, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t sent = send_without_sigpipe(socket, text.data() + done, text.size() - done, 0);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

// Leaves by _exit, since exit would run the atexit handlers copied from the program,
// restore_console among them, and flush its copied output buffers a second time.
[[noreturn]] void cannot_open(int socket, const std::string& why)
{
    send_text(socket, std::string(1, display_message::cannot_open) + why);
    _exit(0);
}

// Detaches the child from everything of the program's that it must not
// touch: the terminal (its signals, its input, its screen) and the handlers
// that put the terminal back.
void detach_from_program(const DisplayChildSetup& setup)
{
    if (!end_with_program(setup.parent, setup.socket)) {
        _exit(0);
    }
    // Ctrl-C and Ctrl-Z in the terminal are the program's to handle.
    setpgid(0, 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE, SIGCHLD}) {
        std::signal(sig, SIG_DFL);
    }
    // The signal mask also survives fork; a signal blocked at that moment would otherwise stay
    // blocked here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        // If descriptor 0 was closed, open returns 0 itself and dup2(0, 0) changes nothing;
        // closing it then would undo the redirection.
        if (null > STDERR_FILENO) {
            close(null);
        }
    }
    dup2(setup.errors, STDERR_FILENO);
    if (setup.errors != STDERR_FILENO) {
        close(setup.errors);
    }
}

} // namespace

void run_display_child(const DisplayChildSetup& setup)
{
    detach_from_program(setup);
    const int socket = setup.socket;

    void* module = dlopen(setup.module_path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        cannot_open(socket, error != nullptr ? error : std::string("cannot load ") + setup.module_path);
    }
    auto open_window = reinterpret_cast<TavelinDisplayOpen>(dlsym(module, "tavelin_display_open"));
    auto present = reinterpret_cast<TavelinDisplayPresent>(dlsym(module, "tavelin_display_present"));
    auto poll_window = reinterpret_cast<TavelinDisplayPoll>(dlsym(module, "tavelin_display_poll"));
    auto close_window = reinterpret_cast<TavelinDisplayClose>(dlsym(module, "tavelin_display_close"));
    if (!open_window || !present || !poll_window || !close_window) {
        cannot_open(socket, std::string(setup.module_path) + " is not the display module of this program");
    }
    send_text(socket, std::string(1, display_message::loaded));

    char reason[REASON_BYTES] = "";
    if (open_window(reason, sizeof reason) != 0) {
        cannot_open(socket, reason);
    }
    // Optional, unlike the four above: without it both sizes stay 0 and the check below is
    // skipped.
    auto display_size = reinterpret_cast<TavelinDisplaySize>(dlsym(module, "tavelin_display_size"));
    int width = 0;
    int height = 0;
    if (display_size != nullptr) {
        display_size(&width, &height);
    }
    if (width > 0 && height > 0 && lay_out_picture(setup.picture, width, height).too_small) {
        // An 800 by 600 display gives "S800 x 600\n"; the newline separates the size from the
        // message after it.
        send_text(socket, display_message::too_small + std::to_string(width) + " x " + std::to_string(height) + "\n");
    }
    send_text(socket, std::string(1, display_message::opened));
    present(setup.memory, &setup.picture); // the mode switch leaves a black screen

    for (;;) {
        pollfd from_program{socket, POLLIN, 0};
        // SDL offers no descriptor to wait on that is safe to use (see
        // tavelin_display_poll), so its events are looked at in between.
        int ready = poll(&from_program, 1, static_cast<int>(look_every::window_events.count()));
        if (ready > 0) {
            char message = 0;
            ssize_t got = recv(socket, &message, 1, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes mean the program's end of the socket is gone, so the window also closes
            // when the program dies without saying so.
            if (got <= 0 || message == display_message::close) {
                close_window();
                _exit(0);
            }
            if (message == display_message::redraw) {
                present(setup.memory, &setup.picture);
            }
        }
        int event = poll_window();
        // A key or an interrupt is only reported; the window stays up until the program answers
        // with close.
        if (event == TAVELIN_DISPLAY_KEY) {
            send_text(socket, std::string(1, display_message::key));
        } else if (event == TAVELIN_DISPLAY_INTERRUPT) {
            send_text(socket, std::string(1, display_message::interrupt));
        } else if (event == TAVELIN_DISPLAY_CLOSED) {
            send_text(socket, std::string(1, display_message::closed));
            close_window();
            _exit(0);
        }
    }
}
