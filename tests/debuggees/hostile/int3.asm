; int3.c, compiled by hand: breakpoint instructions of the program's own.
;  1 int hits;
;  2 int main(void)
;  3 {
;  4     __asm { int 3 }  hits++;    /* the two-byte form, CD 03 */
;  5     __asm { int3 }   hits++;    /* the one-byte form, CC */
;  6     return hits;
;  7 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
.l4:
    db 0xCD, 0x03
    inc dword [hits]
    TFIXUP
.l5:
    db 0xCC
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
