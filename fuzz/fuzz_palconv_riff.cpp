// The riff reader of palconv; the input is a RIFF palette.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_riff, PAL_RIFF)
