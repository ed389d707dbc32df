; spin.c, compiled by hand: a tight loop for the machine's benchmark.
;  1 unsigned rounds = 50000000, passes = 1;
;  2 int main(void)
;  3 {
;  4     do for (unsigned n = rounds; n; n--) ; while (--passes);   /* two instructions a round */
;  5     return 0;
;  6 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
.l4:
    mov ecx, [rounds]
    TFIXUP
.loop:
    dec ecx
    jnz .loop
    dec dword [passes]
    TFIXUP
    jnz .l4
.l5:
    xor eax, eax
    ret
.end:

section data vstart=0x20000 follows=code align=4
rounds: dd 50000000
passes: dd 1

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
