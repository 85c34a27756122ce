// The act reader of palconv; the input is an Adobe colour table.
#include "palconv_check.h"

PALETTE_FUZZ_TARGET(pal_read_act, PAL_ACT)
