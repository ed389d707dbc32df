; relay.c, compiled by hand (relay has no frame of its own):
;  1 int twice(int v)
;  2 {
;  3     return v + v;
;  4 }
;  5 int relay(int n, int m)
;  6 {
;  7     return twice(n + m) + 1;
;  8 }
;  9 int main(void)
; 10 {
; 11     return relay(5, 2);
; 12 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

twice:
    push ebp
    mov ebp, esp
.prologue:
.l3:
    mov eax, [ebp+8]
    add eax, eax
.epilogue:
    pop ebp
    ret
.end:

relay:
.l7:
    mov eax, [esp+4]
    add eax, [esp+8]
    push eax
    call twice
.ret7:
    add esp, 4
    inc eax
    ret
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l11:
    push 2
    push 5
    call relay
.ret11:
    add esp, 8
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
