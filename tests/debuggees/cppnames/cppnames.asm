; calc.cpp (beside this file), compiled by hand: a member function of a
; nested class, Calc::Part::apply, and two overloads of Calc::add.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Calc::Part::apply(int x)   this at [ebp+8], x at [ebp+12], r at [ebp-4]
Part_apply:
    push ebp
    mov ebp, esp
    sub esp, 4
.l9:
    mov eax, [ebp+8]
    mov eax, [eax]
    imul eax, [ebp+12]
    mov [ebp-4], eax
.l10:
    mov eax, [ebp-4]
    leave
    ret
.end:

; int Calc::add(int n)   this at [ebp+8], n at [ebp+12]
Calc_add1:
    push ebp
    mov ebp, esp
.l12:
    mov eax, [ebp+8]
    mov eax, [eax]
    add eax, [ebp+12]
    pop ebp
    ret
.end:

; int Calc::add(int n, int m)   this at [ebp+8], n at [ebp+12], m at [ebp+16]
Calc_add2:
    push ebp
    mov ebp, esp
.l13:
    mov eax, [ebp+8]
    mov eax, [eax]
    add eax, [ebp+12]
    add eax, [ebp+16]
    pop ebp
    ret
.end:

; c at [ebp-4], p at [ebp-8], the sum so far at [ebp-12]
main:
    push ebp
    mov ebp, esp
    sub esp, 12
.l15:
    mov dword [ebp-4], 1
.l16:
    mov dword [ebp-8], 3
.l17:
    lea eax, [ebp-4]
    push 2
    push eax
    call Calc_add1
    add esp, 8
    mov [ebp-12], eax
    lea eax, [ebp-4]
    push 4
    push 3
    push eax
    call Calc_add2
    add esp, 12
    add [ebp-12], eax
    lea eax, [ebp-8]
    push 5
    push eax
    call Part_apply
    add esp, 8
    add eax, [ebp-12]
.l18:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
