; cells.cpp (beside this file), compiled by hand: main calls Cell::tag on a
; pointer to memory that is not there and gives the pointer to peek.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Cell::tag()   this at [ebp+8]
Cell_tag:
    push ebp
    mov ebp, esp
.l4:
    mov eax, 7
    pop ebp
    ret
.end:

; int peek(Cell *c, int n)   c at [ebp+8], n at [ebp+12]
peek:
    push ebp
    mov ebp, esp
.l5:
    mov eax, [ebp+12]
    pop ebp
    ret
.end:

; lost at [ebp-4], t at [ebp-8]
main:
    push ebp
    mov ebp, esp
    sub esp, 8
.l7:
    mov dword [ebp-4], 0x7000000
.l8:
    push dword [ebp-4]
    call Cell_tag
    add esp, 4
    mov [ebp-8], eax
.l9:
    push dword [ebp-8]
    push dword [ebp-4]
    call peek
    add esp, 8
    sub eax, 7
.l10:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
