; cells.cpp (beside this file), compiled by hand: main calls Cell::tag and
; Cell::second on a pointer to memory that is not there, keeps the reference
; second returns and gives the pointer to peek.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Cell::tag()   this at [ebp+8]
Cell_tag:
    push ebp
    mov ebp, esp
.l5:
    mov eax, 7
    pop ebp
    ret
.end:

; int &Cell::second()   this at [ebp+8]; the address of w
Cell_second:
    push ebp
    mov ebp, esp
.l6:
    mov eax, [ebp+8]
    add eax, 4
    pop ebp
    ret
.end:

; int peek(Cell *c, int n)   c at [ebp+8], n at [ebp+12]
peek:
    push ebp
    mov ebp, esp
.l7:
    mov eax, [ebp+12]
    pop ebp
    ret
.end:

; lost at [ebp-4], t at [ebp-8], r at [ebp-12]
main:
    push ebp
    mov ebp, esp
    sub esp, 12
.l9:
    mov dword [ebp-4], 0x7000000
.l10:
    push dword [ebp-4]
    call Cell_tag
    add esp, 4
    mov [ebp-8], eax
.l11:
    push dword [ebp-4]
    call Cell_second
    add esp, 4
    mov [ebp-12], eax
.l12:
    push dword [ebp-8]
    push dword [ebp-4]
    call peek
    add esp, 8
    sub eax, 7
.l13:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
