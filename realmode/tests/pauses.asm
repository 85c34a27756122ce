; PAUSES: a resident helper of the DOSBox tests that holds the program run
; after it at chosen calls of "is a key waiting?" (int 21h function 0Bh, one
; a kbhit), the points where the stand-in's input scripts take their steps.
;
;   PAUSES N1 N2 ... NK
;
; At the Ni-th call it writes PAUSE.MRK ("Ni" and CR LF) and waits for a
; key, which it takes itself; meanwhile the test outside moves the mouse or
; takes a capture. Up to 16 pauses, in rising order.
        bits 16
        org 100h

start:  jmp install

old21:  dd 0
calls:  dw 0
next:   dw 0                    ; index of the next pause
count:  dw 0
pauses: times 16 dw 0
marker: db "PAUSE.MRK", 0
digits: times 8 db 0

hook:   cmp ah, 0Bh
        je .ask
.chain: jmp far [cs:old21]
.ask:   push ax
        push bx
        inc word [cs:calls]
        mov bx, [cs:next]
        cmp bx, [cs:count]
        jae .done
        shl bx, 1
        mov ax, [cs:pauses + bx]
        cmp ax, [cs:calls]
        jne .done
        inc word [cs:next]
        call write_marker
        sti
.wait:  mov ah, 01h             ; a key in the BIOS buffer?
        int 16h
        jnz .take
        hlt
        jmp .wait
.take:  mov ah, 00h
        int 16h
.done:  pop bx
        pop ax
        jmp .chain

; PAUSE.MRK with the call count, through the DOS behind the hook.
write_marker:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push ds
        push cs
        pop ds
        mov ax, [calls]
        mov di, digits + 7
        mov byte [di], 10
        dec di
        mov byte [di], 13
        mov bx, 10
.digit: xor dx, dx
        div bx
        add dl, '0'
        dec di
        mov [di], dl
        test ax, ax
        jnz .digit
        mov si, di              ; first digit
        mov ah, 3Ch             ; create
        xor cx, cx
        mov dx, marker
        pushf
        call far [old21]
        jc .out
        mov bx, ax
        mov ah, 40h             ; write
        mov cx, digits + 8
        sub cx, si
        mov dx, si
        pushf
        call far [old21]
        mov ah, 3Eh             ; close
        pushf
        call far [old21]
.out:   pop ds
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret

; ---- Not kept resident -------------------------------------------------------

install:
        mov si, 81h             ; the command line
.skip:  lodsb
        cmp al, 13
        je .hook
        cmp al, '0'
        jb .skip
        cmp al, '9'
        ja .skip
        xor dx, dx              ; a number
.num:   sub al, '0'
        xor ah, ah
        xchg ax, dx
        mov cx, 10
        push dx
        mul cx
        pop dx
        add dx, ax
        lodsb
        cmp al, '0'
        jb .stored
        cmp al, '9'
        jbe .num
.stored:
        mov bx, [count]
        cmp bx, 16
        jae .full
        shl bx, 1
        mov [pauses + bx], dx
        inc word [count]
.full:  cmp al, 13
        jne .skip
.hook:  mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21 + 2], es
        mov ax, 2521h
        mov dx, hook
        int 21h
        mov dx, (install - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h
