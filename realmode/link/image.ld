/* What the .COM file holds, loaded at offset 100h of its segment. */
__psp = 0;
. = 0x100;
.text : {
  KEEP(*(.startup))
  *(.text .text.*)
}
.rodata : { *(.rodata .rodata.*) }
.init_array : {
  __init_array_start = .;
  KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
  KEEP(*(.init_array))
  __init_array_end = .;
}
.data : { *(.data .data.*) }
__image_end = .;
ASSERT(__image_end <= 0xFF00, "the program is larger than a .COM can be")
