; frames.c, compiled by hand with the platform compiler's prolog encoding
; (8B EC for the frame-pointer copy):
;  1 static int f(void) { return 1; }
;  2 int main(void)
;  3 {
;  4     return f() + 1;
;  5 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

f:
    db 0x55, 0x8B, 0xEC     ; push ebp; mov ebp, esp
.body:
    mov eax, 1
    pop ebp
    ret
.end:

main:
    db 0x55, 0x8B, 0xEC     ; push ebp; mov ebp, esp
.l4:
    call f
.ret4:
    inc eax
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
