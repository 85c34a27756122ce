// The page's back end: the frame drawn 1:1 on the page's canvas, which the
// page's style shows 4:3 with sharp pixels; keys, the mouse and touch (as
// the left button) from the canvas, mapped as the window maps its own.
//
// What the page hands over in the module's configuration:
//   kitCanvas   the canvas the frames are drawn on, which takes the keys
//   kitArea     the screen's area around it (bars included), which takes presses
//   kitShown    called with true after each frame drawn, false when the screen goes
//   kitWake     set here while the program waits: input ends the wait
#include "display_choice.h"
#include "scan_codes.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <vector>

namespace pc {

namespace {

// The JavaScript side, kept as written (clang-format does not know it).
// clang-format off

// The frame onto the canvas, 1:1; the page (kitShown) shows the screen's
// area and keeps count of the frames.
EM_JS(void, web_show_frame, (const uint8_t* rgba, int width, int height), {
    var canvas = Module["kitCanvas"];
    if (!canvas)
        return;
    if (canvas.width != width || canvas.height != height) {
        canvas.width = width;
        canvas.height = height;
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
    if (Module["kitShown"])
        Module["kitShown"](true);
});

EM_JS(void, web_hide_screen, (), {
    if (Module["kitShown"])
        Module["kitShown"](false);
});

// The canvas's box on the page, in CSS pixels: left, top, width, height.
EM_JS(void, web_screen_box, (double* box), {
    var canvas = Module["kitCanvas"];
    var r = canvas ? canvas.getBoundingClientRect() : {left: 0, top: 0, width: 1, height: 1};
    HEAPF64[box >> 3] = r.left;
    HEAPF64[(box >> 3) + 1] = r.top;
    HEAPF64[(box >> 3) + 2] = r.width;
    HEAPF64[(box >> 3) + 3] = r.height;
});

// Whether a point (client coordinates) lies on the screen's area, bars included.
EM_JS(int, web_over_screen, (double x, double y), {
    var area = Module["kitArea"] || Module["kitCanvas"];
    if (!area)
        return 0;
    var r = area.getBoundingClientRect();
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
});

// Returns to the browser's event loop for up to `ms` milliseconds; input
// that arrives (web_input_arrived) ends the wait at once. The program's main
// goes on after each wait from the browser; when it returns there, the
// runtime is ended as a return from main ends it.
EM_JS(void, web_wait, (int ms), {
    if (!Asyncify.asyncPromiseHandlers) {
        Asyncify.asyncPromiseHandlers = {
            resolve: function(status) { exit(status); },
            reject: function(error) { abort(error); }
        };
    }
    Asyncify.handleSleep(function(wake_up) {
        var done = false;
        var timer = 0;
        function finish() {
            if (done)
                return;
            done = true;
            clearTimeout(timer);
            Module["kitWake"] = null;
            try {
                wake_up();
            } catch (e) {
                // The end of the program, or a fault already reported through onAbort.
                if (!(e instanceof ExitStatus) && !ABORT)
                    throw e;
            }
        }
        timer = setTimeout(finish, ms);
        Module["kitWake"] = finish;
    });
});

// The page's elements under the names the event functions below are given.
EM_JS(void, web_bind_elements, (), {
    specialHTMLTargets["!kit-canvas"] = Module["kitCanvas"];
    specialHTMLTargets["!kit-area"] = Module["kitArea"] || Module["kitCanvas"];
});

// The event handlers run inside the browser's dispatch; the program goes on
// after they have returned.
EM_JS(void, web_input_arrived, (), {
    var wake = Module["kitWake"];
    if (wake)
        Promise.resolve().then(wake);
});

// clang-format on

// The scan code of a key that DOS delivers as an extended key; 0 for others.
// The keypad without Num Lock reports the arrows and the rest by these names.
uint8_t extended_scan(const char* key) {
    static const struct {
        const char* name;
        uint8_t scan;
    } keys[] = {
        {"ArrowUp", scan::Up},       {"ArrowDown", scan::Down}, {"ArrowLeft", scan::Left},
        {"ArrowRight", scan::Right}, {"PageUp", scan::PgUp},    {"PageDown", scan::PgDn},
        {"Home", scan::Home},        {"End", scan::End},        {"Insert", scan::Ins},
        {"Delete", scan::Del},
    };
    for (const auto& k : keys)
        if (std::strcmp(key, k.name) == 0)
            return k.scan;
    // F1 to F10
    if (key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int n = key[1] - '0';
        if (key[2] == '0' && key[3] == 0 && n == 1)
            n = 10;
        else if (key[2] != 0)
            return 0;
        return static_cast<uint8_t>(scan::F1 + n - 1);
    }
    return 0;
}

// Keys that give an ASCII code but no character of their own.
uint8_t control_code(const EmscriptenKeyboardEvent& e) {
    if (std::strcmp(e.key, "Enter") == 0)
        return 0x0D;
    if (std::strcmp(e.key, "Escape") == 0)
        return 0x1B;
    if (std::strcmp(e.key, "Backspace") == 0)
        return 0x08;
    if (std::strcmp(e.key, "Tab") == 0)
        return 0x09;
    if (e.ctrlKey && !e.altKey && e.key[0] != 0 && e.key[1] == 0) {
        char c = static_cast<char>(e.key[0] | 0x20);
        if (c >= 'a' && c <= 'z')
            return static_cast<uint8_t>(c - 'a' + 1);
    }
    return 0;
}

// The character a key types, as the window's text input gives it: printable
// ASCII only. AltGr arrives as Ctrl+Alt on some systems and still types.
uint8_t typed_character(const EmscriptenKeyboardEvent& e) {
    if (e.key[0] == 0 || e.key[1] != 0 || e.metaKey || (e.ctrlKey && !e.altKey))
        return 0;
    auto c = static_cast<unsigned char>(e.key[0]);
    return c >= 0x20 && c < 0x7F ? c : 0;
}

uint16_t button_bit(unsigned short web_button) {
    switch (web_button) {
    case 0:
        return 1;
    case 2:
        return 2;
    case 1:
        return 4;
    default:
        return 0;
    }
}

constexpr const char* kScreen = "!kit-canvas";
constexpr const char* kArea = "!kit-area";

class WebDisplay final : public Display {
  public:
    WebDisplay() {
        web_bind_elements();
        emscripten_set_keydown_callback(kScreen, this, false, on_key);
        emscripten_set_mousedown_callback(kArea, this, false, on_mouse);
        emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, false, on_mouse);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, false, on_mouse);
        emscripten_set_touchstart_callback(kScreen, this, false, on_touch);
        emscripten_set_touchmove_callback(kScreen, this, false, on_touch);
        emscripten_set_touchend_callback(kScreen, this, false, on_touch);
        emscripten_set_touchcancel_callback(kScreen, this, false, on_touch);
    }
    ~WebDisplay() override {
        emscripten_set_keydown_callback(kScreen, nullptr, false, nullptr);
        emscripten_set_mousedown_callback(kArea, nullptr, false, nullptr);
        emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, false,
                                          nullptr);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, false, nullptr);
        emscripten_set_touchstart_callback(kScreen, nullptr, false, nullptr);
        emscripten_set_touchmove_callback(kScreen, nullptr, false, nullptr);
        emscripten_set_touchend_callback(kScreen, nullptr, false, nullptr);
        emscripten_set_touchcancel_callback(kScreen, nullptr, false, nullptr);
        if (shown_)
            web_hide_screen();
    }

    bool interactive() const override { return true; }
    bool takes_keys() const override { return true; }
    bool shown() const override { return shown_; }

    void present(const Frame& frame) override {
        if (frame.width <= 0 || frame.height <= 0)
            return;
        // 0x00RRGGBB to the canvas's R, G, B, A bytes.
        rgba_.resize(frame.pixels.size() * 4);
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            uint32_t p = frame.pixels[i];
            rgba_[i * 4] = static_cast<uint8_t>(p >> 16);
            rgba_[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            rgba_[i * 4 + 2] = static_cast<uint8_t>(p);
            rgba_[i * 4 + 3] = 0xFF;
        }
        web_show_frame(rgba_.data(), frame.width, frame.height);
        last_activity_ = emscripten_get_now();
        last_ = frame;
        shown_ = true;
    }

    bool capture(Frame& out) override {
        if (!shown_)
            return false;
        out = last_;
        return true;
    }

    void hide() override {
        if (shown_)
            web_hide_screen();
        shown_ = false;
        buttons_ = 0;
        touch_ = -1;
    }

    Pumped pump(HostInput& input) override {
        // A program that works without waiting still lets the page draw
        // and take its events about once a frame.
        if (emscripten_get_now() - last_return_ > kFrameMs)
            wait(0);
        if (events_.empty())
            return Pumped::Nothing;
        while (!events_.empty()) {
            Event e = events_.front();
            events_.pop_front();
            switch (e.kind) {
            case Event::Key:
                input.key(e.code);
                break;
            case Event::Extended:
                input.extended_key(e.code);
                break;
            case Event::Mouse:
                input.pointer(e.x, e.y, e.buttons);
                break;
            }
        }
        return Pumped::Input;
    }

    // Shortly after input or a new picture more may follow, to be shown at
    // the next retrace: the pause is as short as asked. A program that has
    // long been still waits for input, which wakes it.
    void pause(int ms) override {
        bool active = emscripten_get_now() - last_activity_ < kActiveMs;
        wait(active ? ms : kStillMs);
    }

  private:
    void wait(int ms) {
        web_wait(ms);
        last_return_ = emscripten_get_now();
    }

    struct Event {
        enum Kind { Key, Extended, Mouse } kind;
        uint8_t code = 0;
        int x = 0, y = 0;
        uint16_t buttons = 0;
    };

    void queue(const Event& e) {
        events_.push_back(e);
        last_activity_ = emscripten_get_now();
        web_input_arrived();
    }

    // Page coordinates to pixels of the frame, through the canvas's box.
    void pointer(double client_x, double client_y) {
        double box[4];
        web_screen_box(box);
        int w = std::max(last_.width, 1), h = std::max(last_.height, 1);
        double bw = box[2] > 0 ? box[2] : 1, bh = box[3] > 0 ? box[3] : 1;
        int x = static_cast<int>((client_x - box[0]) * w / bw);
        int y = static_cast<int>((client_y - box[1]) * h / bh);
        if (client_x < box[0])
            x = 0;
        if (client_y < box[1])
            y = 0;
        Event e{Event::Mouse};
        e.x = std::clamp(x, 0, w - 1);
        e.y = std::clamp(y, 0, h - 1);
        e.buttons = buttons_;
        queue(e);
    }

    static EM_BOOL on_key(int, const EmscriptenKeyboardEvent* e, void* data) {
        auto* self = static_cast<WebDisplay*>(data);
        if (e->altKey && std::strcmp(e->key, "Enter") == 0)
            return EM_FALSE; // full screen, the page's
        if (uint8_t s = extended_scan(e->key)) {
            self->queue({Event::Extended, s});
            return EM_TRUE;
        }
        if (uint8_t c = control_code(*e)) {
            self->queue({Event::Key, c});
            return EM_TRUE;
        }
        if (uint8_t c = typed_character(*e)) {
            self->queue({Event::Key, c});
            return EM_TRUE;
        }
        return EM_FALSE;
    }

    static EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* e, void* data) {
        auto* self = static_cast<WebDisplay*>(data);
        if (!self->shown_)
            return EM_FALSE;
        // Like the window while a button is held, the page follows a drag
        // that leaves the screen; otherwise only the screen's area counts.
        bool over = web_over_screen(e->clientX, e->clientY);
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
            uint16_t bit = button_bit(e->button);
            if (!bit)
                return EM_FALSE;
            self->buttons_ = static_cast<uint16_t>(self->buttons_ | bit);
        } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
            uint16_t bit = button_bit(e->button);
            if (!bit || !(self->buttons_ & bit))
                return EM_FALSE;
            self->buttons_ = static_cast<uint16_t>(self->buttons_ & ~bit);
        } else if (!over && !self->buttons_) {
            return EM_FALSE;
        }
        self->pointer(e->clientX, e->clientY);
        return type == EMSCRIPTEN_EVENT_MOUSEDOWN ? EM_TRUE : EM_FALSE;
    }

    // The first finger is the left button; others are ignored.
    static EM_BOOL on_touch(int type, const EmscriptenTouchEvent* e, void* data) {
        auto* self = static_cast<WebDisplay*>(data);
        if (!self->shown_)
            return EM_FALSE;
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged)
                continue;
            if (type == EMSCRIPTEN_EVENT_TOUCHSTART && self->touch_ < 0) {
                self->touch_ = t.identifier;
                self->pointer(t.clientX, t.clientY); // the pointer there first, then the press
                self->buttons_ = static_cast<uint16_t>(self->buttons_ | 1);
                self->pointer(t.clientX, t.clientY);
            } else if (t.identifier == self->touch_) {
                if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
                    self->buttons_ = static_cast<uint16_t>(self->buttons_ & ~1);
                    self->touch_ = -1;
                }
                self->pointer(t.clientX, t.clientY);
            }
        }
        return EM_TRUE; // no scrolling, no mouse events made up from the touch
    }

    static constexpr double kFrameMs = 1000.0 / 60;
    static constexpr double kActiveMs = 250;
    static constexpr int kStillMs = 250;

    bool shown_ = false;
    double last_return_ = emscripten_get_now();
    double last_activity_ = emscripten_get_now();
    Frame last_;
    std::vector<uint8_t> rgba_;
    std::deque<Event> events_;
    uint16_t buttons_ = 0;
    long touch_ = -1;
};

} // namespace

std::unique_ptr<Display> make_window_display(const Settings&, std::string&) {
    return std::make_unique<WebDisplay>();
}

} // namespace pc
