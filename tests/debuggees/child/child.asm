; child.c, compiled by hand:
;  1 int main(void)
;  2 {
;  3     PID pid; ULONG res = 0;
;  4     DosStartChild("loops.exe", "", 0, &pid);
;  5     DosWaitChild(pid, &res);
;  6     printf("child=%u\n", res);
;  7     return res + 1;
;  8 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l3:
    mov dword [ebp-8], 0
.l4:
    lea eax, [ebp-4]
    push eax
    push 0
    push empty
    TFIXUP
    push prog
    TFIXUP
    TCALL TARNSYS, 13           ; DosStartChild
    add esp, 16
.l5:
    lea eax, [ebp-8]
    push eax
    push dword [ebp-4]
    TCALL TARNSYS, 14           ; DosWaitChild
    add esp, 8
.l6:
    push dword [ebp-8]
    push msg
    TFIXUP
    call drt_putline
    add esp, 8
.l7:
    mov eax, [ebp-8]
    inc eax
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
prog:   db "loops.exe", 0
empty:  db 0
msg:    db "child=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
