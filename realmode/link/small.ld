/* A .COM in one 64 KiB segment: code, data, heap and stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
STACK_SIZE = 0x2000;
SECTIONS {
  INCLUDE image.ld
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __heap_start = .;
  __stack_top = 0xFFF0;
  __heap_limit = __stack_top - STACK_SIZE;
  __memory_end = 0x10000;
  ASSERT(__heap_start + 0x1000 <= __heap_limit, "less than 4 KiB of heap left in 64 KiB")
  INCLUDE discard.ld
}
