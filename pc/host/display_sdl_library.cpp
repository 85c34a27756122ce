// SDL2 for the window back end, loaded when the first window opens rather
// than when the program starts: the library and the fifty it brings cost a
// headless or terminal run more than its own work. Each SDL function the
// back end calls is defined here (the compiler holds each to SDL's own
// declaration) and passes the call on to the library, loaded at the first
// call. A function missing here shows as an undefined SDL_ name when linking.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <string>

namespace {

// Names the library by its ABI, as the dynamic loader would have.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

std::string load_error;

void* library() {
    static void* handle = [] {
        void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = dlerror();
            load_error = std::string("cannot load SDL2: ") + (why ? why : kLibrary);
        }
        return h;
    }();
    return handle;
}

// The library's function `name`; nothing when the library or the function
// is missing.
template <typename F> F* function(const char* name) {
    void* handle = library();
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
}

} // namespace

// Passes a call on to the library; `otherwise` when it cannot be loaded. The
// back end calls SDL_InitSubSystem first and nothing else after it failed.
#define PC_SDL_FORWARD(result, name, parameters, arguments, otherwise)                             \
    extern "C" result name parameters {                                                            \
        static auto* const real = function<decltype(name)>(#name);                                 \
        return real ? real arguments : otherwise;                                                  \
    }

PC_SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
PC_SDL_FORWARD(void, SDL_QuitSubSystem, (Uint32 flags), (flags), void())
PC_SDL_FORWARD(void, SDL_Quit, (void), (), void())
PC_SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value),
               SDL_FALSE)
PC_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
PC_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int display, SDL_Rect* rect), (display, rect), -1)
PC_SDL_FORWARD(SDL_Window*, SDL_CreateWindow,
               (const char* title, int x, int y, int w, int h, Uint32 flags),
               (title, x, y, w, h, flags), nullptr)
PC_SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window), void())
PC_SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window), 0)
PC_SDL_FORWARD(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h),
               void())
PC_SDL_FORWARD(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h), void())
PC_SDL_FORWARD(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags),
               -1)
PC_SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info),
               (window, info), SDL_FALSE)
PC_SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
               (window, index, flags), nullptr)
PC_SDL_FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer), void())
PC_SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h),
               (renderer, w, h), -1)
PC_SDL_FORWARD(int, SDL_SetRenderDrawColor,
               (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
               (renderer, r, g, b, a), -1)
PC_SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
PC_SDL_FORWARD(int, SDL_RenderCopy,
               (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* from,
                const SDL_Rect* to),
               (renderer, texture, from, to), -1)
PC_SDL_FORWARD(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer), void())
PC_SDL_FORWARD(int, SDL_RenderReadPixels,
               (SDL_Renderer * renderer, const SDL_Rect* rect, Uint32 format, void* pixels,
                int pitch),
               (renderer, rect, format, pixels, pitch), -1)
PC_SDL_FORWARD(SDL_Texture*, SDL_CreateTexture,
               (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
               (renderer, format, access, w, h), nullptr)
PC_SDL_FORWARD(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture), void())
PC_SDL_FORWARD(int, SDL_UpdateTexture,
               (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
               (texture, rect, pixels, pitch), -1)
PC_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event), 0)

// Why the library failed, or why the call before did when it is loaded.
extern "C" const char* SDL_GetError(void) {
    static auto* const real = function<decltype(SDL_GetError)>("SDL_GetError");
    return real ? real() : load_error.c_str();
}
