; A small C program in two source files, compiled by hand.
;
; main.c                                  util.c
;  1 struct point { int x; int y; };        1 static int calls;
;  2 int total;                             2
;  3 struct point origin = { 1, 2 };        3 int square(int x)
;  4 int main(void)                         4 {
;  5 {                                      5     calls++;
;  6     int n = 3;                         6     return x * x;
;  7     int r = square(n);                 7 }
;  8     total = r;
;  9     { int i = origin.y; total += i - 2; }
; 10     DosWrite(1, "hello\n", 6, &w);
; 11     return r;
; 12 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 16
.prologue:
.l6:
    mov dword [ebp-4], 3
.l7:
    push dword [ebp-4]
    call square
    add esp, 4
    mov [ebp-8], eax
.l8:
    mov [total], eax
    TFIXUP
.l9:
.block:
    mov eax, [origin+4]
    TFIXUP
    mov [ebp-12], eax
    sub eax, 2
    add [total], eax
    TFIXUP
.block_end:
.l10:
    lea eax, [ebp-16]
    push eax
    push 6
    push hello
    TFIXUP
    push 1
    TCALL TARNSYS, 2
    add esp, 16
.l11:
    mov eax, [ebp-8]
.epilogue:
    leave
    ret
.end:

square:
    push ebp
    mov ebp, esp
.prologue:
.l5:
    inc dword [calls]
    TFIXUP
.l6:
    mov eax, [ebp+8]
    imul eax, eax
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
total:  dd 0
origin: dd 1, 2
calls:  dd 0
hello:  db "hello", 10

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
