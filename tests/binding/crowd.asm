; crowd.c, compiled by hand: 200 threads run the same loop.
;  1 int passes;
;  2 int worker(int n)
;  3 {
;  4     for (int i = 0; i < 3; i++)
;  5         passes++;
;  6     return n;
;  7 }
;  8 int main(void)
;  9 {
; 10     static TID t[200];
; 11     for (int k = 0; k < 200; k++) DosCreateThread(&t[k], worker, k, 0, 0x4000);
; 12     for (int k = 0; k < 200; k++) DosWaitThread(&t[k], 0);
; 13     return passes;
; 14 }
%include "tarnfix.inc"
bits 32

COUNT equ 200

section code vstart=0x10000 align=1

worker:
    push ebp
    mov ebp, esp
    push ebx
.prologue:
.l4:
    xor ebx, ebx
.loop:
.l5:
    inc dword [passes]
    TFIXUP
    inc ebx
    cmp ebx, 3
    jl .loop
.l6:
    mov eax, [ebp+8]
.epilogue:
    pop ebx
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    push esi
.prologue:
.l11:
    xor esi, esi
.create:
    push 0x4000
    push 0
    push esi
    push worker
    TFIXUP
    lea eax, [tids+esi*4]
    TFIXUP
    push eax
    TCALL TARNSYS, 3            ; DosCreateThread
    add esp, 20
    inc esi
    cmp esi, COUNT
    jl .create
.l12:
    xor esi, esi
.wait:
    push 0
    lea eax, [tids+esi*4]
    TFIXUP
    push eax
    TCALL TARNSYS, 16           ; DosWaitThread
    add esp, 8
    inc esi
    cmp esi, COUNT
    jl .wait
.l13:
    mov eax, [passes]
    TFIXUP
.epilogue:
    pop esi
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
passes: dd 0
tids:   times COUNT dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
