/DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.* .gcc_except_table .gcc_except_table.*) }
