#include "sdl_gl.hpp"
#include "no/debug.hpp"
#include "gl_errors.hpp"

#include <GL/glew.h>
#include <GL/glu.h>
#include <SDL2/SDL.h>

namespace no::platform {

namespace {

constexpr int requested_major_version{ 4 };
constexpr int requested_minor_version{ 6 };

std::string gl_string(GLenum name) {
    const auto text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}

int supported_samples(int samples) {
    switch (samples) {
    case 1: case 2: case 4: case 8: case 16: return samples;
    default: return 1;
    }
}

sdl_gl_context::~sdl_gl_context() {
    destroy();
}

void sdl_gl_context::set_pixel_format(int samples) {
    samples = supported_samples(samples);
    MESSAGE("Setting pixel format using SDL attributes");
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, requested_major_version);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, requested_minor_version);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

void sdl_gl_context::create_with_attributes(SDL_Window* target, int samples) {
    window = target;
    MESSAGE("Creating context with attributes");
    context = SDL_GL_CreateContext(window);
    if (!context) {
        // Many drivers stop at 4.5; its core profile has everything the renderer uses.
        WARNING("Failed to create context. OpenGL " << requested_major_version << "." << requested_minor_version
                << " not supported\n" << SDL_GetError());
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        context = SDL_GL_CreateContext(window);
    }
    arb_context = (context != nullptr);
    if (!context) {
        WARNING("Failed to create context. OpenGL 4.5 not supported\n" << SDL_GetError());
        MESSAGE("Creating fallback context");
        // No version, profile or flags: a plain context of the highest version the driver offers.
        // The framebuffer attributes stay, since the window's visual was chosen with them.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        context = SDL_GL_CreateContext(window);
        if (!context) {
            CRITICAL("Failed to create fallback context\n" << SDL_GetError());
            return;
        }
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        CRITICAL("Failed to make the context current\n" << SDL_GetError());
    }
    int double_buffer{ 0 };
    int sample_count{ 0 };
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &double_buffer);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &sample_count);
    INFO("Pixel Format: " << SDL_GetPixelFormatName(SDL_GetWindowPixelFormat(window)) << "\nDouble buffer: "
         << (double_buffer ? "Yes" : "No") << "\nSamples: " << (sample_count > 0 ? sample_count : supported_samples(samples)));
    initialize_glew();
    initialize_gl();
}

void sdl_gl_context::initialize_glew() {
    // Core contexts have no extension string, so GLEW must query the entry points directly.
    glewExperimental = GL_TRUE;
    GLenum error{ glewInit() };
    // GLEW loads the GL entry points first and the window system's extensions after them; it may
    // find no current GLX display at that second step (seen with llvmpipe under Xvfb, now and then)
    // although the context is current and every GL entry point was loaded. The renderer uses no
    // GLX extension, so that is no failure.
    if (error == GLEW_ERROR_NO_GLX_DISPLAY) {
        INFO("GLEW found no GLX display; its GLX extensions are not loaded");
        error = GLEW_OK;
    }
    ASSERT(error == GLEW_OK);
    // glewInit asks for the extension string the old way, which a core context answers with
    // GL_INVALID_ENUM; that error is GLEW's, not ours.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void sdl_gl_context::initialize_gl() {
    CHECK_GL(glEnable(GL_DEPTH_TEST));
    CHECK_GL(glDepthFunc(GL_LEQUAL));
    CHECK_GL(glEnable(GL_BLEND));
    if (arb_context) {
        CHECK_GL(glEnable(GL_MULTISAMPLE));
    } else {
        WARNING("Not an ARB context. Multisampling disabled");
    }
    CHECK_GL(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
}

void sdl_gl_context::log_renderer_info() const {
    if (!context) {
        return;
    }
    INFO("[b]-- SDL OpenGL --[/b]"
         << "\n[b]Version:[/b] " << gl_string(GL_VERSION)
         << "\n[b]Vendor:[/b] " << gl_string(GL_VENDOR)
         << "\n[b]Renderer:[/b] " << gl_string(GL_RENDERER)
         << "\n[b]Shading Language Version:[/b] " << gl_string(GL_SHADING_LANGUAGE_VERSION));
}

bool sdl_gl_context::is_software_renderer() const {
    if (!context) {
        return false;
    }
    // The renderer names Mesa gives its rasterisers that run on the processor.
    const std::string renderer{ gl_string(GL_RENDERER) };
    for (const char* name : { "llvmpipe", "softpipe", "Software Rasterizer" }) {
        if (renderer.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void sdl_gl_context::destroy() {
    if (!context) {
        return;
    }
    if (SDL_GL_GetCurrentContext() == context) {
        SDL_GL_MakeCurrent(window, nullptr);
    }
    SDL_GL_DeleteContext(context);
    context = nullptr;
}

bool sdl_gl_context::exists() const {
    return context != nullptr;
}

bool sdl_gl_context::is_arb_context() const {
    return arb_context;
}

}
