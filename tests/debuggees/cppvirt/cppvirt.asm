; virt.cpp (beside this file), compiled by hand: Animal's table pointer
; (__vfp) after its members, an entry of a table holding the displacement
; to this and the function's address, and main calling speak through a
; pointer to Animal that points at a Dog.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Animal::speak(int times)   this at [ebp+8], times at [ebp+12]
Animal_speak:
    push ebp
    mov ebp, esp
.l10:
    mov eax, [ebp+8]
    mov eax, [eax]
    imul eax, [ebp+12]
    pop ebp
    ret
.end:

; int Dog::speak(int times)   this at [ebp+8], times at [ebp+12]
Dog_speak:
    push ebp
    mov ebp, esp
.l12:
    mov eax, [ebp+8]
    mov eax, [eax+8]
    imul eax, [ebp+12]
.l13:
    pop ebp
    ret
.end:

; d at [ebp-12] (legs, __vfp, bark), a at [ebp-16]
main:
    push ebp
    mov ebp, esp
    sub esp, 16
.l15:
    mov dword [ebp-8], Dog_vft
    mov dword [ebp-12], 4
    mov dword [ebp-4], 3
.l16:
    lea eax, [ebp-12]
    mov [ebp-16], eax
.l17:
    mov ecx, [ebp-16]
    mov edx, [ecx+4]
    mov eax, ecx
    add eax, [edx+8]
    push 2
    push eax
    call [edx+12]
    add esp, 8
.l18:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
; the tables: entry 0 unused, entry 1 speak {displacement to this, address}
Animal_vft:
    dd 0, 0, 0, Animal_speak
Dog_vft:
    dd 0, 0, 0, Dog_speak

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
