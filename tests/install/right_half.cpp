// The right half of the user's picture, with the headers named as
// <modex/...>.
#include <modex/modex.h>
#include <modex/pc.h>

void draw_right_half() {
    x_set_rgb(2, 0, 0, 63);
    x_rect_fill(160, 0, 320, 200, Page0_Offs, 2);
}
