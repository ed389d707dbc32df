; unions.c and unions.cpp (beside it), compiled by hand: both compile to this
; code. The same sources built with gcc or g++ -m32 -g -O0 are the native twins.
;
; main's frame: v at [ebp-4], fp at [ebp-8], r at [ebp-12].
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

add:
    push ebp
    mov ebp, esp
.prologue:
.l15:
    mov eax, [ebp+8]
    inc eax
.epilogue:
    pop ebp
    ret
.end:

twice:
    push ebp
    mov ebp, esp
.prologue:
.l19:
    mov eax, [ebp+8]
    add eax, eax
.epilogue:
    pop ebp
    ret
.end:

; int apply(int (*f)(int), int x)   f at [ebp+8], x at [ebp+12]
apply:
    push ebp
    mov ebp, esp
.prologue:
.l23:
    push dword [ebp+12]
    call [ebp+8]
    add esp, 4
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 12
.prologue:
.l30:
    mov dword [ebp-8], add
    TFIXUP
.l32:
    mov dword [ebp-4], 0x41424344
.l33:
    movsx eax, byte [ebp-4]
    push eax
    call [ebp-8]
    add esp, 4
    mov [ebp-12], eax
.l34:
    push dword [ebp-12]
    call [ops+4]
    TFIXUP
    add esp, 4
    push eax
    push 2
    call [table+4]
    TFIXUP
    add esp, 4
    pop ecx
    add eax, ecx
    add [ebp-12], eax
.l35:
    push dword [ebp-12]
    push dword [table]
    TFIXUP
    call apply
    add esp, 8
    mov [ebp-12], eax
.l36:
    mov eax, [ebp-12]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
table:
    TADDR add
    TADDR twice
ops:
    dd 7
    TADDR twice

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
