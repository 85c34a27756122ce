// The window back end: SDL2, the frame stretched to the 4:3 shape of a VGA
// monitor with sharp pixels, keys and the mouse from the window.
#include "display_choice.h"
#include "display_sdl_x11.h"
#include "scan_codes.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pc {

namespace {

struct Rect {
    int x, y, w, h;
};

// The largest 4:3 rectangle centred in a w x h area.
Rect four_by_three_inside(int w, int h) {
    Rect r{0, 0, w, h};
    if (w * 3 > h * 4)
        r.w = h * 4 / 3;
    else
        r.h = w * 3 / 4;
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// The scan code of a key that DOS delivers as an extended key; 0 for others.
uint8_t extended_scan(SDL_Keycode key) {
    switch (key) {
    case SDLK_F1:
        return scan::F1;
    case SDLK_F2:
        return scan::F1 + 1;
    case SDLK_F3:
        return scan::F1 + 2;
    case SDLK_F4:
        return scan::F1 + 3;
    case SDLK_F5:
        return scan::F1 + 4;
    case SDLK_F6:
        return scan::F1 + 5;
    case SDLK_F7:
        return scan::F1 + 6;
    case SDLK_F8:
        return scan::F1 + 7;
    case SDLK_F9:
        return scan::F1 + 8;
    case SDLK_F10:
        return scan::F1 + 9;
    case SDLK_UP:
        return scan::Up;
    case SDLK_DOWN:
        return scan::Down;
    case SDLK_LEFT:
        return scan::Left;
    case SDLK_RIGHT:
        return scan::Right;
    case SDLK_PAGEUP:
        return scan::PgUp;
    case SDLK_PAGEDOWN:
        return scan::PgDn;
    case SDLK_HOME:
        return scan::Home;
    case SDLK_END:
        return scan::End;
    case SDLK_INSERT:
        return scan::Ins;
    case SDLK_DELETE:
        return scan::Del;
    default:
        return 0;
    }
}

// The keypad's second meaning, while Num Lock is off.
uint8_t keypad_scan(const SDL_Keysym& key) {
    if (key.mod & KMOD_NUM)
        return 0;
    switch (key.sym) {
    case SDLK_KP_8:
        return scan::Up;
    case SDLK_KP_2:
        return scan::Down;
    case SDLK_KP_4:
        return scan::Left;
    case SDLK_KP_6:
        return scan::Right;
    case SDLK_KP_9:
        return scan::PgUp;
    case SDLK_KP_3:
        return scan::PgDn;
    case SDLK_KP_7:
        return scan::Home;
    case SDLK_KP_1:
        return scan::End;
    case SDLK_KP_0:
        return scan::Ins;
    case SDLK_KP_PERIOD:
        return scan::Del;
    default:
        return 0;
    }
}

// Keys that give an ASCII code but no text event.
uint8_t control_code(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0D;
    case SDLK_ESCAPE:
        return 0x1B;
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    default:
        break;
    }
    if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return static_cast<uint8_t>(key.sym - SDLK_a + 1);
    return 0;
}

uint16_t button_bit(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

class SdlDisplay final : public Display {
  public:
    explicit SdlDisplay(int scale) : scale_(scale) {}
    ~SdlDisplay() override {
        close_window();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit(); // also lets go of the desktop bus connections the video driver made
    }

    bool interactive() const override { return true; }
    bool takes_keys() const override { return true; }
    bool shown() const override { return window_ != nullptr; }

    void present(const Frame& frame) override {
        if (frame.width <= 0 || frame.height <= 0)
            return;
        if (!window_ && !open_window(frame))
            return;
        if (frame.width != frame_w_ || frame.height != frame_h_)
            resize_for(frame);
        SDL_UpdateTexture(texture_, nullptr, frame.pixels.data(),
                          frame.width * static_cast<int>(sizeof(uint32_t)));
        draw();
        SDL_RenderPresent(renderer_);
    }

    bool capture(Frame& out) override {
        if (!window_)
            return false;
        // The back buffer is defined only between drawing and presenting.
        draw();
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        out.width = w;
        out.height = h;
        out.pixels.assign(static_cast<size_t>(w) * h, 0);
        bool ok =
            SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                                 w * static_cast<int>(sizeof(uint32_t))) == 0;
        SDL_RenderPresent(renderer_);
        return ok;
    }

    void hide() override { close_window(); }

    // Wakes as soon as the window has an event (a key, the mouse), so that
    // what the user does reaches the program without waiting out the pause.
    // (Not through SDL_WaitEventTimeout: SDL then sends itself a wake-up
    // request on the window for every event, which fails once the window
    // has been destroyed from outside.)
    void pause(int ms) override {
        if (!x_wait_for_event(ms))
            Display::pause(ms);
    }

    Pumped pump(HostInput& input) override {
        Pumped result = Pumped::Nothing;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT:
                return Pumped::Closed;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    return Pumped::Closed;
                if (window_ && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                    draw();
                    SDL_RenderPresent(renderer_);
                }
                break;
            case SDL_TEXTINPUT:
                for (const char* p = e.text.text; *p; ++p) {
                    auto c = static_cast<unsigned char>(*p);
                    if (c >= 0x20 && c < 0x7F) {
                        input.key(c);
                        result = Pumped::Input;
                    }
                }
                break;
            case SDL_KEYDOWN: {
                // The host's own keys; the program never sees them.
                const SDL_Keysym& key = e.key.keysym;
                if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) &&
                    !(key.mod & KMOD_CTRL)) {
                    if (!e.key.repeat)
                        toggle_full_screen();
                    break;
                }
                if (key.sym == SDLK_F5 && (key.mod & KMOD_CTRL)) {
                    if (!e.key.repeat)
                        input.screenshot();
                    break;
                }
                uint8_t s = extended_scan(e.key.keysym.sym);
                if (!s)
                    s = keypad_scan(e.key.keysym);
                if (s) {
                    input.extended_key(s);
                    result = Pumped::Input;
                } else if (uint8_t c = control_code(e.key.keysym)) {
                    input.key(c);
                    result = Pumped::Input;
                }
                break;
            }
            case SDL_MOUSEMOTION:
                pointer(e.motion.x, e.motion.y, input);
                result = Pumped::Input;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                uint16_t bit = button_bit(e.button.button);
                if (!bit)
                    break;
                if (e.type == SDL_MOUSEBUTTONDOWN)
                    buttons_ = static_cast<uint16_t>(buttons_ | bit);
                else
                    buttons_ = static_cast<uint16_t>(buttons_ & ~bit);
                pointer(e.button.x, e.button.y, input);
                result = Pumped::Input;
                break;
            }
            default:
                break;
            }
        }
        if (window_ && x_window_lost())
            return Pumped::Closed;
        return result;
    }

  private:
    // Full screen on the desktop's own resolution, the picture kept 4:3
    // between black bars by draw().
    void toggle_full_screen() {
        if (!window_)
            return;
        bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (!full)
            SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Without a window manager nothing puts the old size back.
        if (full && windowed_w_ > 0)
            SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
        draw();
        SDL_RenderPresent(renderer_);
    }

    // The texture into the 4:3 picture area, black bars around it.
    void draw() {
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        Rect r = four_by_three_inside(out_w, out_h);
        SDL_Rect dest{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    }

    // Window coordinates to pixels of the frame, through the 4:3 picture area.
    void pointer(int wx, int wy, HostInput& input) {
        if (!window_)
            return;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        Rect r = four_by_three_inside(w, h);
        int x = static_cast<int>(static_cast<long long>(wx - r.x) * frame_w_ / r.w);
        int y = static_cast<int>(static_cast<long long>(wy - r.y) * frame_h_ / r.h);
        x = std::clamp(x, 0, frame_w_ - 1);
        y = std::clamp(y, 0, frame_h_ - 1);
        input.pointer(x, y, buttons_);
    }

    // Where the window must fit: most of the desktop, some left free.
    static void fit_area(int& max_w, int& max_h) {
        SDL_Rect usable{0, 0, 1024, 768};
        SDL_GetDisplayUsableBounds(0, &usable);
        max_w = usable.w * 9 / 10;
        max_h = usable.h * 9 / 10;
    }

    void window_size(const Frame& frame, int& w, int& h) {
        int max_w = 0, max_h = 0;
        fit_area(max_w, max_h);
        // The scale asked for, or the largest whole one that fits.
        int wanted = scale_ > 0 ? scale_ : 16;
        int s = wanted;
        window_size_for(frame.width, frame.height, s, w, h);
        const int wanted_w = w, wanted_h = h;
        while (s > 1 && (w > max_w || h > max_h))
            window_size_for(frame.width, frame.height, --s, w, h);
        if (scale_ > 0 && s < wanted && s != told_scale_cut_) {
            told_scale_cut_ = s;
            std::fprintf(stderr,
                         "PC_SCALE=%d: a %d x %d window does not fit the desktop; scale %d used\n",
                         scale_, wanted_w, wanted_h, s);
        }
        if (scale_ == 0 && (w > max_w || h > max_h)) {
            Rect r = four_by_three_inside(max_w, max_h);
            w = r.w;
            h = r.h;
        }
    }

    bool open_window(const Frame& frame) {
        int w = 0, h = 0;
        window_size(frame, w, h);
        const char* title = program_invocation_short_name;
        window_ = SDL_CreateWindow(title && *title ? title : "PC", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_)
            return false;
        watch_x_window(window_);
        // A software renderer is plenty for these frame sizes, needs no GPU
        // driver, and reads back exactly what it shows.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            close_window();
            return false;
        }
        make_texture(frame);
        return texture_ != nullptr;
    }

    void make_texture(const Frame& frame) {
        if (texture_)
            SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     frame.width, frame.height);
        frame_w_ = frame.width;
        frame_h_ = frame.height;
    }

    // A mode with another frame size gets a window of its own shape and scale.
    void resize_for(const Frame& frame) {
        int w = 0, h = 0;
        window_size(frame, w, h);
        SDL_SetWindowSize(window_, w, h);
        make_texture(frame);
    }

    void close_window() {
        bool lost = window_ && x_window_lost();
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        if (lost)
            settle_x_errors(); // what was destroyed was gone already
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        buttons_ = 0;
    }

    int scale_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int frame_w_ = 320, frame_h_ = 200;
    uint16_t buttons_ = 0;
    int told_scale_cut_ = 0;              // the cut scale last reported
    int windowed_w_ = 0, windowed_h_ = 0; // the size before full screen
};

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

bool desktop_reachable() {
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Only a desktop's driver gives a window; without this SDL may fall back
// to one that opens "windows" nobody can see or close.
const char* desktop_drivers() {
    if (set("SDL_VIDEODRIVER"))
        return nullptr; // the user's choice
    return set("DISPLAY") ? "x11" : "wayland";
}

bool is_desktop_driver(const char* name) {
    if (set("SDL_VIDEODRIVER"))
        return true;
    return name && (std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0);
}

// The desktop a window was asked of, for messages: DISPLAY=:0 and the like.
std::string desktop_tried() {
    std::string tried;
    for (const char* variable : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!set(variable))
            continue;
        if (!tried.empty())
            tried += ", ";
        tried += std::string(variable) + "=" + std::getenv(variable);
    }
    return tried;
}

} // namespace

std::unique_ptr<Display> make_window_display(const Settings& settings, std::string& error) {
    if (!desktop_reachable()) {
        error = "PC_DISPLAY=window: no desktop to open a window on (DISPLAY is not set)";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // nearest neighbour: sharp pixels
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (const char* drivers = desktop_drivers())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error =
            "PC_DISPLAY=window: cannot open a window on " + desktop_tried() + ": " + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    if (!is_desktop_driver(SDL_GetCurrentVideoDriver())) {
        error = "PC_DISPLAY=window: no desktop answers on " + desktop_tried();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<SdlDisplay>(settings.scale);
}

} // namespace pc

// The desktop bus library that SDL's video driver loads keeps one allocation
// to the end of the process by design; a sanitizer build must not count it
// against the program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
