#pragma once

// What the X display reports about our windows when something else acts on them. Xlib's default
// error handler ends the process with exit(1) from inside whichever call met the error, in the
// middle of a frame; a window destroyed by another program (or by a window manager) makes the next
// request on it fail that way. Here errors are logged instead, and a window the display reported an
// error on is taken as lost, so that it can close through its normal close event. Under other video
// drivers nothing is ever reported lost.

struct SDL_Window;

namespace no::platform {

// Installs the process's X error handlers. Must run before SDL opens the display: SDL chains its own
// handler to the one it finds and puts that one back before it closes the display, so ours then
// also covers the errors that closing flushes. Safe to call again.
void watch_display_errors();

// Starts the watch on a window; call right after creating it.
void watch_window(SDL_Window* window);
// Ends the watch; call right before SDL_DestroyWindow. For a lost window this also queues the unmap
// notice that SDL waits for while it hides a window, which the display never sends for a window
// that no longer exists.
void unwatch_window(SDL_Window* window);

// True once after the display reported an error on the window.
bool take_window_lost(SDL_Window* window);

}
