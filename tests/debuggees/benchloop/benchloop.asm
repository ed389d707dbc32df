; benchloop.c (beside this file), compiled by hand as the platform compiler
; would at no optimisation:
;  1 int total;
;  2 static int work(int i)
;  3 {
;  4     return i * 2 + 1;
;  5 }
;  6 int main(void)
;  7 {
;  8     int i;
;  9     for (i = 0; i < 10001; i++)
; 10         total += work(i);
; 11     return 0;
; 12 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

work:
    push ebp
    mov ebp, esp
.prologue:
.l4:
    mov eax, [ebp+8]
    lea eax, [eax*2+1]
.l5:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 4
.prologue:
.l9:
    mov dword [ebp-4], 0
    jmp .cond
.l10:
    push dword [ebp-4]
    call work
    add esp, 4
    add [total], eax
    TFIXUP
.l9b:
    inc dword [ebp-4]
.cond:
    cmp dword [ebp-4], 10001
    jl .l10
.l11:
    xor eax, eax
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
total: dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
