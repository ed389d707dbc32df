; mathdll.c, compiled by hand: a library with an initialisation routine.
;  1 static int bias;
;  2 ULONG init(HMODULE h, ULONG flag)
;  3 {
;  4     DosWrite(1, flag ? "term\n" : "init\n", 5, &w);
;  5     bias = 1;
;  6     return 1;
;  7 }
;  8 int Triple(int x)
;  9 {
; 10     return 3 * x + bias;
; 11 }
%include "tarnfix.inc"
bits 32

section code vstart=0x400000 align=1

init:
.l4:
    push 0
    mov eax, esp
    push eax
    push 5
    mov eax, text_init
    TFIXUP
    cmp dword [esp+20], 0
    je .write
    mov eax, text_term
    TFIXUP
.write:
    push eax
    push 1
    TCALL TARNSYS, 2
    add esp, 20
.l5:
    mov eax, 1
    mov [bias], eax
    TFIXUP
.l6:
    ret
.end:

Triple:
.l10:
    mov eax, [esp+4]
    lea eax, [eax+eax*2]
    add eax, [bias]
    TFIXUP
    ret
.end:

section data vstart=0x410000 follows=code align=4
bias:      dd 0
text_init: db "init", 10
text_term: db "term", 10
