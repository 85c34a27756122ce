; Start-up of a kit program as a .COM file: CS = DS = ES = SS = the PSP's
; segment, IP = 100h. Built twice: as it stands for the small model (code,
; data, heap and stack in one 64 KiB segment) and with FLAT defined for flat
; real mode, where data may lie anywhere in conventional memory because the
; segment limits are raised to 4 GiB once here.
; The C++ code is 32-bit code with operand-size prefixes: calls into it are
; `call dword` (a 32-bit return address) and its functions take 32-bit
; arguments on the stack.

bits 16
cpu 386

extern __dos_main, __dos_mouse_event, __dos_break
extern __bss_start, __bss_end, __stack_top, __memory_end, __heap_limit
%ifdef FLAT
extern __big_bss_start, __big_bss_end
%endif

global _start, __dos_intr, __dos_mouse_thunk, __dos_psp, __dos_mem_top, __dos_heap_end

section .startup progbits alloc exec nowrite align=1

_start:
        cld
%ifdef FLAT
        ; Flat real mode needs the processor in real mode; a V86 monitor
        ; (EMM386 and the like) would fault at the first access past 64 KiB.
        smsw ax
%ifdef PRETEND_V86
        or al, 1                     ; a test build: as under EMM386
%endif
        test al, 1
        jz .real_mode
        mov dx, v86_message
        jmp fail
.real_mode:
%endif
        ; DOS gives a .COM all free memory; enough for code, data, stack
        ; (and in the flat model the large buffers)?
        mov ax, [2]
        mov [__dos_mem_top], ax
        mov bx, cs
        mov [__dos_psp], bx
        sub ax, bx
        movzx eax, ax
        shl eax, 4
        cmp eax, __memory_end
        jae .enough
        mov dx, memory_message
        jmp fail
.enough:
%ifdef FLAT
        mov [__dos_heap_end], eax     ; the heap takes the rest
%else
        mov dword [__dos_heap_end], __heap_limit
%endif
        mov sp, __stack_top
        mov di, __bss_start
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb
%ifdef FLAT
        call enter_flat_mode
        mov edi, __big_bss_start
        mov ecx, __big_bss_end
        sub ecx, edi
        a32 rep stosb
%endif
        movzx esp, sp
        ; Ctrl-Break ends the program through the runtime, which takes its
        ; mouse handler away first.
        mov dx, break_handler
        mov ax, 2523h
        int 21h
        call dword __dos_main
        ; not reached
        mov ax, 4C00h
        int 21h

fail:   mov ah, 9
        int 21h
        mov ax, 4C01h
        int 21h

%ifdef FLAT
; Loads DS, ES, FS and GS once through a protected-mode descriptor with a
; 4 GiB limit; back in real mode they keep that limit with real-mode bases.
enter_flat_mode:
        xor eax, eax
        mov ax, cs
        shl eax, 4
        add eax, gdt
        mov [gdt_pointer + 2], eax
        cli
        lgdt [gdt_pointer]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp short .protected
.protected:
        mov bx, 8
        mov ds, bx
        mov es, bx
        mov fs, bx
        mov gs, bx
        and al, 0FEh
        mov cr0, eax
        jmp short .real
.real:
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        sti
        ret
%endif

; void __dos_intr(uint32_t number, DosRegs* regs)
; DosRegs: eax 0, ebx 4, ecx 8, edx 12, esi 16, edi 20, ebp 24, ds 28, es 30,
; flags 32. The interrupt is made by one of 256 stubs (INT n, RET), reached
; through the stack, so that a call at interrupt time (a mouse handler's)
; cannot change the number of one in progress.
__dos_intr:
        push ebp
        mov ebp, esp
        push ebx
        push esi
        push edi
        push ds
        push es
        push fs
        push gs
        mov esi, [ebp + 12]
        push ebp
        push word .back              ; where the stub returns
        movzx ax, byte [ebp + 8]
        shl ax, 2
        add ax, interrupt_stubs
        push ax                      ; the stub, for the RET below
        mov eax, [esi]
        mov ebx, [esi + 4]
        mov ecx, [esi + 8]
        mov edx, [esi + 12]
        mov edi, [esi + 20]
        mov ebp, [esi + 24]
        push word [esi + 28]
        mov es, [esi + 30]
        mov esi, [esi + 16]
        pop ds
        ret
.back:
        pushf
        push ds
        push esi
        push ebp
        mov bp, cs
        mov ds, bp
        mov ebp, [esp + 12]          ; the frame pushed before the call
        mov esi, [ebp + 12]
        mov [esi], eax
        mov [esi + 4], ebx
        mov [esi + 8], ecx
        mov [esi + 12], edx
        mov [esi + 20], edi
        mov [esi + 30], es
        pop dword [esi + 24]
        pop dword [esi + 16]
        pop word [esi + 28]
        pop word [esi + 32]
        pop ebp
        pop gs
        pop fs
        pop es
        pop ds
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret

interrupt_stubs:
%assign n 0
%rep 256
        int n
        ret
        nop
%assign n n + 1
%endrep

; The mouse driver's far call: its registers go to the C++ handler on a
; stack of our own, with DS = ES = SS = our segment and ESP's upper half 0,
; as the compiled code assumes.
__dos_mouse_thunk:
        pushad
        push ds
        push es
        push fs
        push gs
        mov bp, cs
        mov ds, bp
        mov es, bp
        mov [saved_stack], esp
        mov [saved_stack + 4], ss
        mov ss, bp
        mov esp, mouse_stack_top
        cld
        movzx edx, dx
        push edx
        movzx ecx, cx
        push ecx
        movzx ebx, bx
        push ebx
        movzx eax, ax
        push eax
        call dword __dos_mouse_event
        add esp, 16
        lss esp, [saved_stack]
        pop gs
        pop fs
        pop es
        pop ds
        popad
        retf

; Ctrl-Break (int 23h) arrives during a DOS call, on our stack.
break_handler:
        mov ax, cs
        mov ds, ax
        mov es, ax
        movzx esp, sp
        cld
        call dword __dos_break
        iret

%ifdef FLAT
v86_message:
        db "Needs real mode: remove EMM386 or any other V86 memory manager.", 13, 10, "$"
gdt:    dq 0
        dw 0FFFFh, 0                 ; limit 0-15, base 0-15
        db 0, 92h, 8Fh, 0            ; base 16-23, data read/write, 4 KiB units, base 24-31
gdt_pointer:
        dw 15
        dd 0
%endif
memory_message:
        db "Not enough memory", 13, 10, "$"

section .data
__dos_psp:     dw 0
__dos_mem_top: dw 0
__dos_heap_end: dd 0

section .bss
saved_stack:   resd 2
mouse_stack:   resb 1024
mouse_stack_top:

section .note.GNU-stack noalloc noexec nowrite progbits
