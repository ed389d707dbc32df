; smash.c, compiled by hand: f overwrites its saved frame pointer and its
; return address, so its return jumps to 0x41414141.
;  1 static void f(void) { long b[1]; b[1] = b[2] = 0x41414141; }
;  2 int main(void)
;  3 {
;  4     f();
;  5     return 0;
;  6 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

f:
    push ebp
    mov ebp, esp
.body:
    mov dword [ebp], 0x41414141
    mov dword [ebp+4], 0x41414141
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
.l4:
    call f
.ret4:
    xor eax, eax
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
