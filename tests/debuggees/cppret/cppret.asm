; counter.cpp (beside this file), compiled by hand: the constructor
; Counter::Counter(int) called out of line, Counter::at(int), which returns
; a reference (the address of the cell, in eax), and Counter::last(), which
; returns a pointer.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; Counter::Counter(int start)   this at [ebp+8], start at [ebp+12]
Counter_ct:
    push ebp
    mov ebp, esp
.l11:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    mov [eax], ecx
    inc ecx
    mov [eax+4], ecx
    inc ecx
    mov [eax+8], ecx
.l12:
    mov eax, [ebp+8]
    pop ebp
    ret
.end:

; int &Counter::at(int i)   this at [ebp+8], i at [ebp+12]
Counter_at:
    push ebp
    mov ebp, esp
.l14:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    lea eax, [eax+ecx*4]
.l15:
    pop ebp
    ret
.end:

; int *Counter::last()   this at [ebp+8]
Counter_last:
    push ebp
    mov ebp, esp
.l17:
    mov eax, [ebp+8]
    add eax, 8
.l18:
    pop ebp
    ret
.end:

; c at [ebp-12], mid at [ebp-16]
main:
    push ebp
    mov ebp, esp
    sub esp, 16
.l20:
    lea eax, [ebp-12]
    push 4
    push eax
    call Counter_ct
    add esp, 8
.l21:
    lea eax, [ebp-12]
    push 1
    push eax
    call Counter_at
    add esp, 8
    mov [ebp-16], eax
.l22:
    mov eax, [ebp-16]
    add dword [eax], 10
.l23:
    lea eax, [ebp-12]
    push eax
    call Counter_last
    add esp, 4
    inc dword [eax]
.l24:
    mov eax, [ebp-12]
    add eax, [ebp-4]
    mov ecx, [ebp-16]
    add eax, [ecx]
.l25:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
