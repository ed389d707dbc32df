; gauge.cpp (beside this file), compiled by hand: Gauge::raise(int level),
; whose parameter level and local peak hide the members of those names.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Gauge::raise(int level)   this at [ebp+8], level at [ebp+12], peak at [ebp-4]
Gauge_raise:
    push ebp
    mov ebp, esp
    sub esp, 4
.l8:
    mov eax, [ebp+12]
    add eax, eax
    mov [ebp-4], eax
.l9:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    add [eax], ecx
.l10:
    mov eax, [ebp-4]
    mov ecx, [ebp+8]
    add eax, [ecx+4]
.l11:
    leave
    ret
.end:

; g at [ebp-8]: level at [ebp-8], peak at [ebp-4]
main:
    push ebp
    mov ebp, esp
    sub esp, 8
.l13:
    mov dword [ebp-8], 1
    mov dword [ebp-4], 5
.l14:
    lea eax, [ebp-8]
    push 3
    push eax
    call Gauge_raise
    add esp, 8
.l15:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
