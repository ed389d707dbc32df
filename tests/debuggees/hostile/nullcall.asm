; nullcall.c, compiled by hand:
;  1 int (*handler)(int);
;  2 int run(int v)
;  3 {
;  4     return handler(v);
;  5 }
;  6 int main(void)
;  7 {
;  8     return run(5);
;  9 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

run:
    push ebp
    mov ebp, esp
.prologue:
.l4:
    push dword [ebp+8]
    call [handler]
    TFIXUP
    add esp, 4
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l8:
    push 5
    call run
    add esp, 4
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
handler: dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
