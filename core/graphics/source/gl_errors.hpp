#pragma once

// The GL error check shared by the GL sources of the graphics library (gl.cpp, sdl_gl.cpp,
// window.cpp). Not a public header: nothing outside the renderer calls GL.

namespace no::gl_errors {

// Reads glGetError after a call. An error writes a critical log entry with the call's text and the
// error's description. Debug builds then abort; release builds go on, logging each kind (call and
// error) once, so a driver that refuses one call does not end the game or flood the log.
void check(const char* call, const char* file, const char* function, int line);

}

// Runs one GL call (or an assignment from one) and checks for an error with the call's text.
#define CHECK_GL(CALL)                                                                                  \
    do {                                                                                               \
        CALL;                                                                                          \
        no::gl_errors::check(#CALL, __FILE__, __PRETTY_FUNCTION__, __LINE__);                          \
    } while (false)

// For calls whose logged text is not the statement itself (declarations).
#define CHECK_GL_TEXT(TEXT) no::gl_errors::check(TEXT, __FILE__, __PRETTY_FUNCTION__, __LINE__)
