; regnames.c (beside it), compiled by hand.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

twice:
    push ebp
    mov ebp, esp
.prologue:
.l6:
    mov eax, [ebp+8]
    add eax, eax
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 4
.prologue:
.l10:
    push 21
    call twice
    add esp, 4
    mov [ebp-4], eax
.l11:
    mov eax, [ebp-4]
    add eax, [g_eax]
    TFIXUP
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
g_eax:  dd 7
g_esp:  dd 3

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
