; A 16-bit program of one source file (prog16.c):
;  1 int helper(int a)
;  2 {
;  3     return a + 1;
;  4 }
;  5 int main(void)
;  6 {
;  7     return helper(41);
;  8 }
; Segments: 1 code, 2 data. The builder takes each segment's offsets from its vstart.
bits 16

section code vstart=0x10000 align=1
helper:
    push bp
    mov bp, sp
.l3:
    mov ax, [bp+4]
    inc ax
    pop bp
    ret
.end:
main:
    push bp
    mov bp, sp
.l7:
    push word 41
    call helper
    add sp, 2
.l8:
    pop bp
    retf
.end:

section data vstart=0x20000 follows=code align=2
counter: dw 0
