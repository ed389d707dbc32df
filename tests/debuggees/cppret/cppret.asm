; counter.cpp (beside this file), compiled by hand: the constructor
; Counter::Counter(int) called out of line, and Counter::at(int), which
; returns a reference (the address of the cell, in eax).
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; Counter::Counter(int start)   this at [ebp+8], start at [ebp+12]
Counter_ct:
    push ebp
    mov ebp, esp
.l10:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    mov [eax], ecx
    inc ecx
    mov [eax+4], ecx
    inc ecx
    mov [eax+8], ecx
.l11:
    mov eax, [ebp+8]
    pop ebp
    ret
.end:

; int &Counter::at(int i)   this at [ebp+8], i at [ebp+12]
Counter_at:
    push ebp
    mov ebp, esp
.l13:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    lea eax, [eax+ecx*4]
.l14:
    pop ebp
    ret
.end:

; c at [ebp-12], mid at [ebp-16]
main:
    push ebp
    mov ebp, esp
    sub esp, 16
.l16:
    lea eax, [ebp-12]
    push 4
    push eax
    call Counter_ct
    add esp, 8
.l17:
    lea eax, [ebp-12]
    push 1
    push eax
    call Counter_at
    add esp, 8
    mov [ebp-16], eax
.l18:
    mov eax, [ebp-16]
    add dword [eax], 10
.l19:
    mov eax, [ebp-12]
    add eax, [ebp-4]
    mov ecx, [ebp-16]
    add eax, [ecx]
.l20:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
