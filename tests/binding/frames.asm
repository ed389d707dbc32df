; frames.c, compiled by hand with the platform compiler's prolog encoding
; (8B EC for the frame-pointer copy):
;  1 static int f(void) { return 1; }
;  2 static void smash(void) { long b[1]; b[1] = b[2] = 0x41414141; }
;  3 int main(void)
;  4 {
;  5     f();
;  6     smash();
;  7     return 0;
;  8 }
; smash overwrites its saved frame pointer and its return address, so its
; return jumps to 0x41414141.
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

smash:
    db 0x55, 0x8B, 0xEC
.body:
    mov dword [ebp], 0x41414141
    mov dword [ebp+4], 0x41414141
    pop ebp
    ret
.end:

main:
    db 0x55, 0x8B, 0xEC     ; push ebp; mov ebp, esp
.l4:
    call f
.ret4:
    call smash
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
