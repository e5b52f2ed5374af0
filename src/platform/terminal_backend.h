// The backend for a real terminal (xterm, tmux, screen, the Linux console).
#pragma once

#include "platform/backend.h"
#include "platform/palette.h"

namespace platform {

// Creates the terminal backend; the terminal itself is taken over only when
// the screen is first shown or input first awaited, so console output
// before that (the command-line help) goes to the shell as usual.
Backend* make_terminal_backend(Palette palette = Palette::standard);
// The same process without a terminal (--headless, a service): the terminal
// is never touched, nothing is drawn and no key is read; the wait polls the
// signals and the wait sources alone. SIGTERM and SIGINT end the program
// through its exit path, SIGHUP asks for a reload (take_reload_request).
Backend* make_headless_backend();

}  // namespace platform
