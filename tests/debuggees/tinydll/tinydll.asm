; A DLL (tiny.c):
;  1 int TinyAdd(int a, int b) { return a + b; }
;  2 int TinyValue(void) { return value; }
;  3 static int value = 42;
; Its init entry answers 1 (success) for load and free.
%include "tarnfix.inc"
bits 32

section code vstart=0x400000 align=1
init:
    mov eax, 1
    ret
TinyAdd:
.l1:
    mov eax, [esp+4]
    add eax, [esp+8]
    ret
.end:
TinyValue:
.l2:
    mov eax, [value]
    TFIXUP
    ret
.end:

section data vstart=0x410000 follows=code align=4
value: dd 42
