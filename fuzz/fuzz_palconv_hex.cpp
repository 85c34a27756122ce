// The hex reader of palconv; the input is a hex colour list.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_hex, PAL_HEX)
