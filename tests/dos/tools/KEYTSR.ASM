; KEYTSR.COM WWWW WWWW ... - the next keyboard reads (INT 16h AH=00h and
; AH=10h) are answered with the given words, in hex, one per read, as the
; BIOS gives them (AH the scan code, AL the character: 1579 is y, 1C0D
; Enter, 3B00 F1, 2E03 Ctrl-C, 0000 Ctrl-Break), as if typed once the BIOS
; buffer is empty; keys already in the buffer come first. Every other call,
; and every read once the words are used up, goes on to the BIOS. For
; scripted runs of a program that asks for a key: DOSBox's autoexec cannot
; type.
; The first run stays resident; later runs replace the words of the
; resident copy (found through INT 16h AX=F0F0h), so that words a run left
; unused never answer the next.
        org 100h
start:  jmp install

old16:  dd 0
pos:    dw 0
count:  dw 0
words:  times 64 dw 0

hook:   cmp ax, 0F0F0h          ; ours: where are the words?
        je .query
        cmp ah, 00h
        je .read
        cmp ah, 10h
        je .read
.chain: jmp far [cs:old16]
.query: push cs
        pop es
        mov bx, pos
        mov ax, 0F0Fh
        iret
.read:  push ax
        mov ah, 01h             ; a key in the BIOS buffer?
        pushf
        call far [cs:old16]
        pop ax
        jnz .chain
        push bx
        mov bx, [cs:pos]
        cmp bx, [cs:count]
        jae .pass
        inc word [cs:pos]
        shl bx, 1
        mov ax, [cs:words+bx]
        pop bx
        iret
.pass:  pop bx
        jmp .chain

resident_end:

hexval: ; AL = hex digit -> AL = 0..15, CF set when not a digit
        cmp al, '0'
        jb .bad
        cmp al, '9'
        jbe .dig
        or al, 20h
        cmp al, 'a'
        jb .bad
        cmp al, 'f'
        ja .bad
        sub al, 'a' - 10
        clc
        ret
.dig:   sub al, '0'
        clc
        ret
.bad:   stc
        ret

install:
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        add cx, si              ; CX = end of the tail
        xor di, di              ; words parsed
.next:  cmp si, cx
        jae .parsed
        lodsb
        cmp al, ' '
        je .next
        cmp al, 9
        je .next
        dec si
        xor dx, dx
        mov bp, 4
.digit: cmp si, cx
        jae .parsed
        lodsb
        call hexval
        jc .parsed
        shl dx, 4
        or dl, al
        dec bp
        jnz .digit
        cmp di, 64
        jae .parsed
        mov bx, di
        shl bx, 1
        mov [words+bx], dx
        inc di
        jmp .next
.parsed:
        mov ax, 0F0F0h
        int 16h
        cmp ax, 0F0Fh
        jne .stay
        ; A resident copy at ES:BX (pos, count, words): give it ours.
        mov word [es:bx], 0
        mov [es:bx+2], di
        mov cx, di
        mov si, words
        lea di, [bx+4]
        rep movsw
        mov ax, 4C00h
        int 21h
.stay:  mov [count], di
        mov ax, 3516h
        int 21h
        mov [old16], bx
        mov [old16+2], es
        mov ax, 2516h
        mov dx, hook
        int 21h
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h
