// The gpl reader of palconv; the input is a GIMP palette.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_gpl, PAL_GPL)
