; libstat.c, compiled by hand: a library the program imports at load time.
;  1 int StatBase(void) { return 100; }
%include "tarnfix.inc"
bits 32

section code vstart=0x500000 align=1

StatBase:
.l1:
    mov eax, 100
    ret
.end:
