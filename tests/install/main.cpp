// A program of a library user, built against an installed library: Mode X
// mode 0, the left half red and the right half blue, ended in graphics so
// the snapshot shows it. This file includes the headers by their own names,
// right_half.cpp by their folder.
#include "modex.h"
#include "pc.h"

#include <cstdio>

void draw_right_half();

int main() {
    // Printed before the stand-in is first used: a bad setting must stop the
    // program before this line.
    std::printf("drawing\n");
    if (x_set_mode(0, 320) != 320) {
        std::printf("no mode X\n");
        return 1;
    }
    x_set_rgb(1, 63, 0, 0);
    x_rect_fill(0, 0, 160, 200, Page0_Offs, 1);
    draw_right_half();
    std::printf("drawn\n");
    return 0;
}
