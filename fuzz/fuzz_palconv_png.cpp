// The png reader of palconv; the input is a PNG image.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_png, PAL_PNG)
