; dllinit.c, compiled by hand: a program that imports a library with an
; initialisation routine at load time.
;  1 int main(void)
;  2 {
;  3     int t = Triple(4);                 /* MATHDLL, at load time */
;  4     printf("triple=%u\n", t);
;  5     return t;
;  6 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 4
.prologue:
.l3:
    push 4
    TCALL MATHDLL, 1
    add esp, 4
    mov [ebp-4], eax
.l4:
    push dword [ebp-4]
    push msg_triple
    TFIXUP
    call drt_putline
    add esp, 8
.l5:
    mov eax, [ebp-4]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
msg_triple:  db "triple=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
