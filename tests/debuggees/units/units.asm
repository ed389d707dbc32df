; main.c, thrice.c and twice.c (beside this file), compiled by hand; the code
; of thrice.c comes before that of twice.c.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l5:
    push 4
    call twice
    add esp, 4
    mov [ebp-4], eax
.l6:
    push dword [ebp-4]
    call thrice
    add esp, 4
    mov [ebp-8], eax
.l7:
    mov eax, [ebp-4]
    add eax, [ebp-8]
.epilogue:
    leave
    ret
.end:

bump3:
.l2:
    mov eax, [esp+4]
    inc eax
    ret
.end:

thrice:
    push ebp
    mov ebp, esp
    sub esp, 4
.prologue:
.l4:
    mov eax, [ebp+8]
    add eax, [ebp+8]
    add eax, [ebp+8]
    mov [ebp-4], eax
.l5:
    push dword [ebp-4]
    call bump3
    add esp, 4
.epilogue:
    leave
    ret
.end:

bump2:
.l2:
    mov eax, [esp+4]
    inc eax
    ret
.end:

twice:
    push ebp
    mov ebp, esp
    sub esp, 4
.prologue:
.l4:
    mov eax, [ebp+8]
    add eax, [ebp+8]
    mov [ebp-4], eax
.l5:
    push dword [ebp-4]
    call bump2
    add esp, 4
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
