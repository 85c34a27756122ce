// The jasc reader of palconv; the input is a JASC-PAL palette.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_jasc, PAL_JASC)
