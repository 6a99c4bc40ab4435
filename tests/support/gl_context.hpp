#pragma once

// A hidden window with a current OpenGL context for renderer tests, made directly with SDL so the
// renderer can be tested on its own. Needs a display (the tests using it carry the x11 label).

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace test {

class gl_context {
public:
    gl_context(int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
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
        if (glewInit() != GLEW_OK) {
            ADD_FAILURE() << "glewInit failed";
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
