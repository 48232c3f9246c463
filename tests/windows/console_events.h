#pragma once

// SIGINT: Ctrl-C; SIGBREAK: Ctrl-Break; anything else: the console closing.
// Never returns.
void raise_console_event(int event);
