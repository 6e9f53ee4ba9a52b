; busy.com: the load of the show's busiest scenes, once per VGA refresh, in mode 13h.
; Each frame: wait for the start of the vertical retrace, upload the whole DAC palette (rotated
; one entry further than last frame), copy a 64000-byte picture from its own segment into video
; memory. A key returns to text mode and DOS.
;   nasm -f bin -o busy.com busy.asm

        bits 16
        cpu 386                         ; rep movsd
        org 100h

PIXELS  equ 320 * 200
PARAS   equ PIXELS / 16                 ; the picture's segment, in paragraphs

start:  cld
        ; A .COM program owns all free memory: give back what lies past 64 KiB so DOS can
        ; hand out the picture's segment.
        mov ah, 4Ah
        mov bx, 1000h
        int 21h                         ; ES = PSP here
        jc fail
        mov ah, 48h
        mov bx, PARAS
        int 21h
        jc fail
        mov [picture], ax

        ; The picture: diagonal bands through all 256 colours, so the rotation shows as motion.
        mov es, ax
        xor di, di
        xor dx, dx                      ; row
.row:   mov al, dl
        mov cx, 320
.col:   stosb
        inc al
        loop .col
        inc dx
        cmp dx, 200
        jb .row

        mov ax, 13h
        int 10h

frame:  ; Vertical retrace: bit 3 of input status 1. Wait for the end of one in progress, then
        ; for the start of the next, so each frame starts at a retrace's beginning.
        mov dx, 3DAh
.out:   in al, dx
        test al, 8
        jnz .out
.in:    in al, dx
        test al, 8
        jz .in

        ; The DAC: index 0, then 768 data writes, starting `step` entries into the doubled table.
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        mov si, [step]
        add si, palette
        mov cx, 768
.dac:   lodsb
        out dx, al
        loop .dac
        mov ax, [step]
        add ax, 3
        cmp ax, 768
        jb .keep
        xor ax, ax
.keep:  mov [step], ax

        ; The picture into A000:0000, 16000 doublewords.
        push ds
        mov ax, 0A000h
        mov es, ax
        mov ds, [picture]
        xor si, si
        xor di, di
        mov cx, PIXELS / 4
        rep movsd
        pop ds

        mov ah, 1
        int 16h
        jz frame

        xor ah, ah                      ; take the key out of the buffer
        int 16h
        mov ax, 3
        int 10h
        mov ax, 4C00h
        int 21h

fail:   mov dx, nomem
        mov ah, 9
        int 21h
        mov ax, 4C01h
        int 21h

nomem   db 'busy: not enough memory', 13, 10, '$'
picture dw 0
step    dw 0                            ; byte offset into the table, 3 per entry

; 256 colours of 6-bit RGB, each channel a triangle wave a third of the way round from the
; last, written twice so any rotation is one 768-byte run.
palette:
%rep 2
%assign i 0
%rep 256
%assign c 0
%rep 3
%assign t (i + c * 85) % 256
%if t < 128
        db t / 2
%else
        db (255 - t) / 2
%endif
%assign c c + 1
%endrep
%assign i i + 1
%endrep
%endrep
