#pragma once

// The OpenGL context of an SDL window. Framebuffer attributes are set before the window exists
// (set_pixel_format); the context asks for OpenGL 4.6 core and falls back to a context without
// version attributes (and without multisampling) when that fails.

struct SDL_Window;

namespace no::platform {

// Normalised sample count: 1, 2, 4, 8 or 16; anything else becomes 1.
int supported_samples(int samples);

class sdl_gl_context {
public:
    sdl_gl_context() = default;
    sdl_gl_context(const sdl_gl_context&) = delete;
    sdl_gl_context& operator=(const sdl_gl_context&) = delete;
    ~sdl_gl_context();

    // Must run before the window is created: the window's visual comes from these attributes.
    static void set_pixel_format(int samples);

    // Creates the context on the window, makes it current, loads the entry points and sets the
    // initial state. Leaves no context (and logs why) when even the fallback fails.
    void create_with_attributes(SDL_Window* window, int samples);
    void destroy();
    void log_renderer_info() const;
    // Whether the context draws on the processor (a software rasteriser's renderer name).
    bool is_software_renderer() const;
    bool exists() const;
    bool is_arb_context() const;

private:
    void initialize_glew();
    void initialize_gl();

    SDL_Window* window{ nullptr };
    void* context{ nullptr };
    bool arb_context{ false };
};

}
