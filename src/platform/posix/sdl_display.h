// The window that shows display memory, built as a module of its own so that
// SDL and the libraries behind it are loaded only when a picture is shown,
// never for the help screen or before the picture is ready.
#pragma once

#include <cstddef>
#include <cstdint>

struct ShownPicture;

extern "C" {

// TAVELIN_DISPLAY_INTERRUPT: Ctrl-C, which must do what it does in the terminal.
enum TavelinDisplayEvent {
    TAVELIN_DISPLAY_NOTHING = 0,
    TAVELIN_DISPLAY_KEY = 1,
    TAVELIN_DISPLAY_CLOSED = 2,
    TAVELIN_DISPLAY_INTERRUPT = 3
};

// Opens a borderless black window over the whole display. Returns 0, or -1
// with a short reason in `reason` when no display can be used.
int tavelin_display_open(char* reason, std::size_t reason_size);

// The size of the display the window covers, in pixels, once it is open.
void tavelin_display_size(int* width, int* height);

// Shows the one-bit memory of the picture described; both are read again
// whenever the window needs redrawing, so they must stay valid until the
// window is closed.
void tavelin_display_present(const std::uint8_t* memory, const ShownPicture* picture);

// Takes the window's pending events, without waiting: tells whether a key
// was pressed in it or it was closed, and redraws it when it needs that.
int tavelin_display_poll();

void tavelin_display_close();
}

using TavelinDisplayOpen = int (*)(char*, std::size_t);
using TavelinDisplaySize = void (*)(int*, int*);
using TavelinDisplayPresent = void (*)(const std::uint8_t*, const ShownPicture*);
using TavelinDisplayPoll = int (*)();
using TavelinDisplayClose = void (*)();
