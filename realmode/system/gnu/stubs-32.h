/* The host's C headers ask for this file in 32-bit builds; the DOS build
   has no stubbed-out functions to list. */
