; args.c, compiled by hand: writes the arguments it was started with (the
; command line holds the program's name, a 0, the arguments and a 0).
;  1 int main(void)
;  2 {
;  3     PIB *pib;
;  4     DosGetInfoBlocks(0, &pib);
;  5     puts(strchr(pib->cmdline, 0) + 1);
;  6     return 0;
;  7 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    push 0
.prologue:
.l4:
    lea eax, [ebp-4]
    push eax
    push 0
    TCALL TARNSYS, 15           ; DosGetInfoBlocks
    add esp, 8
.l5:
    mov edx, [ebp-4]
    mov edx, [edx+12]
.skip:
    inc edx
    cmp byte [edx-1], 0
    jne .skip
    push edx
    call drt_puts
    add esp, 4
    push newline
    TFIXUP
    call drt_puts
    add esp, 4
.l6:
    xor eax, eax
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
newline: db 10, 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
