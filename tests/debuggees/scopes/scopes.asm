; scopes.c (in this folder), compiled by hand: blocks in blocks, each with
; its own x, and functions that return a double and a structure.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

half:
    push ebp
    mov ebp, esp
.prologue:
.l7:
    fld qword [ebp+8]
    fdiv qword [two]
    TFIXUP
.epilogue:
    pop ebp
    ret
.end:

; The caller passes where the structure goes; it is returned in eax.
make:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l11:
    mov eax, [ebp+12]
    mov [ebp-8], eax
    mov dword [ebp-4], 'm'
.l12:
    mov eax, [ebp+8]
    mov ecx, [ebp-8]
    mov [eax], ecx
    mov ecx, [ebp-4]
    mov [eax+4], ecx
.epilogue:
    leave
    ret 4
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 24
.prologue:
.l16:
    mov dword [ebp-4], 1
.outer:
.l18:
    mov dword [ebp-8], 2
.l19:
    mov dword [ebp-12], 3
.inner:
.l21:
    mov dword [ebp-16], 4
.l22:
    mov eax, [ebp-16]
    add eax, [ebp-12]
    mov [made], eax
    TFIXUP
.inner_end:
.l24:
    mov eax, [ebp-8]
    add [made], eax
    TFIXUP
.outer_end:
.l26:
    push dword [ratio+4]
    TFIXUP
    push dword [ratio]
    TFIXUP
    call half
    add esp, 8
    fstp qword [ratio]
    TFIXUP
.l27:
    push dword [ebp-4]
    lea eax, [ebp-24]
    push eax
    call make
    add esp, 4
    mov ecx, [eax]
    mov [made+4], ecx
    TFIXUP
    mov ecx, [eax+4]
    mov [made+8], ecx
    TFIXUP
.l28:
    push -1
    call grade
    add esp, 4
    movsx eax, al
    add eax, [made]
    TFIXUP
.epilogue:
    leave
    ret
.end:

grade:
    push ebp
    mov ebp, esp
.prologue:
.l:
    mov eax, [ebp+8]
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=8
ratio:  dq 5.0
two:    dq 2.0
made:   dd 0, 0, 0
grid:   dd 5, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7
ramp:
%assign i 0
%rep 210
    dd i
%assign i i+1
%endrep

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
