; deep.c, compiled by hand: a recursion 100 calls deep.
;  1 static int down(int n)
;  2 {
;  3     return n ? down(n - 1) + 1 : 0;
;  4 }
;  5 int main(void)
;  6 {
;  7     return down(100);
;  8 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

down:
    push ebp
    mov ebp, esp
.prologue:
.l3:
    mov eax, [ebp+8]
    test eax, eax
    jz .l4
    dec eax
    push eax
    call down
    add esp, 4
    inc eax
.l4:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l7:
    push 100
    call down
    add esp, 4
.l8:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
depth: dd 100

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
