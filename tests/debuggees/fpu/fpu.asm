; fpu.c, compiled by hand:
;  1 int main(void)
;  2 {
;  3     _control87(0x037B);                    /* divide by zero unmasked */
;  4     double q = 1.0 / zero;                 /* raises at the next wait */
;  5     return 0;
;  6 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
.l3:
    fninit
    fldcw [cw]
    TFIXUP
.l4:
    fld1
    fldz
.divide:
    fdivp st1, st0
.wait:
    fwait
    fstp st0
.l5:
    xor eax, eax
    ret
.end:

section data vstart=0x20000 follows=code align=4
cw:     dw 0x037B

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
