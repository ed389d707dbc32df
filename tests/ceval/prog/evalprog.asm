; The program the evaluator's end-to-end tests stop in, compiled by hand.
;
; main.c
;  1 enum color { red, green, blue };
;  2 struct rec { long id; char name[8]; struct rec *next; };
;  3 long table[5] = { 1, 2, 3, 4, 5 };
;  4 struct rec second = { 2, "two", 0 };
;  5 struct rec first = { 1, "one", &second };
;  6 struct rec *head = &first;
;  7 enum color paint = blue;
;  8 char *msg = "hello";
;  9 long result;
; 10 long sum(long *p, long n)
; 11 {
; 12     long i, acc = 0;
; 13     for (i = 0; i < n; i++)
; 14         acc += p[i];
; 15     return acc;
; 16 }
; 17 int main(void)
; 18 {
; 19     result = sum(table, 5);
; 20     return tally();
; 21 }
; 22 struct flags { unsigned ready : 1; int delta : 5; unsigned count : 6; int level : 4; };
; 23 struct flags state = { 1, -3, 40, -2 };
; 24 long bias;
; 25 int tally(void)
; 26 {
; 27     bias = state.delta * state.count + state.level;
; 28     return state.ready;
; 29 }
; 30 struct pack { unsigned tag : 7; unsigned long span : 32; };
; 31 struct pack pack = { 5, 0x89ABCDEF };
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

sum:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l12:
    mov dword [ebp-8], 0
.l13:
    mov dword [ebp-4], 0
.test:
    mov eax, [ebp-4]
    cmp eax, [ebp+12]
    jge .done
.l14:
    mov ecx, [ebp+8]
    mov edx, [ecx+eax*4]
    add [ebp-8], edx
    inc dword [ebp-4]
    jmp .test
.done:
.l15:
    mov eax, [ebp-8]
.epilogue:
    leave
    ret
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l19:
    push 5
    push table
    TFIXUP
    call sum
    add esp, 8
    mov [result], eax
    TFIXUP
.l20:
    call tally
.epilogue:
    pop ebp
    ret
.end:

; state: ready bit 0, delta bits 1-5, count bits 6-11 (across the first byte's
; end), level bits 12-15.
tally:
    push ebp
    mov ebp, esp
.prologue:
.l27:
    mov eax, [state]
    TFIXUP
    mov ecx, eax
    shl ecx, 26
    sar ecx, 27
    mov edx, eax
    shr edx, 6
    and edx, 0x3F
    imul ecx, edx
    mov edx, eax
    shl edx, 16
    sar edx, 28
    add ecx, edx
    mov [bias], ecx
    TFIXUP
.l28:
    mov eax, [state]
    TFIXUP
    and eax, 1
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
table:  dd 1, 2, 3, 4, 5
second: dd 2
        db "two", 0, 0, 0, 0, 0
        dd 0
first:  dd 1
        db "one", 0, 0, 0, 0, 0
        TADDR second
head:   TADDR first
paint:  dd 2
msg:    TADDR hello
result: dd 0
hello:  db "hello", 0
        align 4
state:  dd 1 | (0x1D << 1) | (40 << 6) | (0xE << 12)
bias:   dd 0
; pack: tag bits 0-6, span bits 7-38 (into the fifth byte).
pack:   db 0x85, 0xF7, 0xE6, 0xD5, 0x44, 0, 0, 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
