#pragma once

// A hidden window with a current OpenGL context for renderer tests, made directly with SDL so the
// renderer can be tested on its own. Needs a display (the tests using it carry the x11 label).
// The context is the driver's default (a compatibility context), or a 4.5 core context, as players'
// drivers give, when BRAKMOR_TEST_GL_PROFILE is "core".

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test {

class gl_context {
public:
    gl_context(int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return;
        }
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        if (is_core_profile_run()) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        }
        window = SDL_CreateWindow("gl test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            ADD_FAILURE() << "SDL_GL_CreateContext: " << SDL_GetError();
            return;
        }
        glewExperimental = GL_TRUE;
        // As in the window's context: no GLX display at GLEW's window-system step is no failure.
        if (const GLenum error{ glewInit() }; error != GLEW_OK && error != GLEW_ERROR_NO_GLX_DISPLAY) {
            ADD_FAILURE() << "glewInit failed: " << error << " " << glewGetErrorString(error);
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, width, height);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    gl_context(const gl_context&) = delete;
    gl_context& operator=(const gl_context&) = delete;

    ~gl_context() {
        if (context) {
            SDL_GL_DeleteContext(context);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    static bool is_core_profile_run() {
        const char* profile{ std::getenv("BRAKMOR_TEST_GL_PROFILE") };
        return profile && std::string{ profile } == "core";
    }

    // Whether the current context is a core profile context.
    static bool is_core_profile() {
        GLint mask{ 0 };
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }

    bool ready() const {
        return context != nullptr;
    }

    void swap() const {
        SDL_GL_SwapWindow(window);
    }

private:
    SDL_Window* window{ nullptr };
    SDL_GLContext context{ nullptr };
};

}
