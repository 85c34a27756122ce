/* A .COM in flat real mode: code, small data and the stack in the first
   64 KiB, which 16-bit displacements reach; large buffers above, reached
   through 32-bit addresses; the heap from there to the end of memory. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
STACK_SIZE = 0x8000; /* ggr_decode alone keeps 16 KiB on the stack */
SECTIONS {
  INCLUDE image.ld
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss)
    /* Every .bss section under 4 KiB, listed from the objects. */
    INCLUDE small_bss.ld
    . = ALIGN(4);
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . = ALIGN(16);
    . += STACK_SIZE;
    __stack_top = .;
  }
  ASSERT(__stack_top <= 0xFFF0, "code, small data and stack do not fit in 64 KiB")
  .bigbss (NOLOAD) : {
    . = ALIGN(16);
    __big_bss_start = .;
    *(.bss.*)
    *(COMMON)
    . = ALIGN(4);
    __big_bss_end = .;
  }
  __heap_start = .;
  __heap_limit = 0;
  /* Memory the program needs before it starts: its images and 8 KiB of
     heap, for names and file buffers; its pictures it asks for itself and
     reports when they do not fit. */
  __memory_end = __heap_start + 0x2000;
  INCLUDE discard.ld
}
