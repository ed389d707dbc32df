; ownbreak.c, compiled by hand: a program with breakpoint instructions of its own.
;  1 int hits;
;  2 int main(void)
;  3 {
;  4     __breakpoint(); hits++;
;  5     __breakpoint(); hits++;
;  6     return hits;
;  7 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
.l4:
    int3
    inc dword [hits]
    TFIXUP
.l5:
    int3
    inc dword [hits]
    TFIXUP
.l6:
    mov eax, [hits]
    TFIXUP
    ret
.end:

section data vstart=0x20000 follows=code align=4
hits:   dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
