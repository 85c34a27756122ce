// What every back end shares: the idle pause and the window's 4:3 shape.
#include "display.h"

#include <chrono>
#include <thread>

namespace pc {

void Display::pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void window_size_for(int frame_width, int frame_height, int scale, int& width, int& height) {
    if (scale < 1)
        scale = 1;
    // A VGA monitor fills a 4:3 screen whatever the frame's shape.
    int w = frame_width * scale;
    // Rounded up, so the width never leaves the frame's height short: 320x400 at scale 1 gives
    // 534, hence a 534x401 window, while 320x200 at scale 2 keeps its 640 and becomes 640x480.
    int from_height = (frame_height * scale * 4 + 2) / 3;
    if (from_height > w)
        w = from_height;
    width = w;
    height = (w * 3 + 2) / 4;
}

} // namespace pc
