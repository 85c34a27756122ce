// The pgr reader of palconv; the input is raw 6-bit values, as the kit's palette files.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_pgr, PAL_PGR)
