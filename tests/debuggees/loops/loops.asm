; loops.c, compiled by hand:
;  1 int result; struct stats { int count; int sum; } stats;
;  2 static int mul(int a, int b) { return a * b; }
;  3 static int square(int x)
;  4 {
;  5     return mul(x, x);
;  6 }
;  7 int main(void)
;  8 {
;  9     int i, sum = 0;
; 10     for (i = 0; i < 5; i++)
; 11         sum += square(i);
; 12     result = sum;
; 13     printf("sum=%u\n", sum);
; 14     return sum;
; 15 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

mul:
.l2:
    mov eax, [esp+4]
    imul eax, [esp+8]
    ret
.end:

square:
    push ebp
    mov ebp, esp
.prologue:
.l5:
    push dword [ebp+8]
    push dword [ebp+8]
    call mul
.ret5:
    add esp, 8
.l6:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l9:
    mov dword [ebp-8], 0
.l10:
    mov dword [ebp-4], 0
.loop:
.l11:
    push dword [ebp-4]
    call square
.ret11:
    add esp, 4
    add [ebp-8], eax
.l10b:
    inc dword [ebp-4]
    cmp dword [ebp-4], 5
    jl .loop
.l12:
    mov eax, [ebp-8]
    mov ecx, 5
    mov [stats], ecx
    TFIXUP
    mov [stats+4], eax
    TFIXUP
    mov [result], eax
    TFIXUP
.l13:
    push dword [ebp-8]
    push msg
    TFIXUP
    call drt_putline
    add esp, 8
.l14:
    mov eax, [ebp-8]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
result: dd 0
stats:  dd 0, 0
msg:    db "sum=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
