; dllkeep.c, compiled by hand: a program that imports one library with
; routines, loads another at run time and keeps it, starts a thread that
; sleeps, and ends through DosExit while that thread still lives.
;  1 static void sleeper(ULONG arg)
;  2 {
;  3     for (;;) DosSleep(1000);
;  4 }
;  5 int main(void)
;  6 {
;  7     HMODULE h; TID t;
;  8     DosLoadModule(err, sizeof err, "TINYDLL", &h);
;  9     DosCreateThread(&t, sleeper, 0, 0, 0x4000);
; 10     DosExit(1, Triple(4));
; 11 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

sleeper:
.l3:
    push 1000
    TCALL TARNSYS, 4            ; DosSleep
    add esp, 4
    jmp .l3
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l8:
    lea eax, [ebp-4]
    push eax
    push name_tiny
    TFIXUP
    push 64
    push errbuf
    TFIXUP
    TCALL TARNSYS, 5            ; DosLoadModule
    add esp, 16
.l9:
    push 0x4000
    push 0
    push 0
    push sleeper
    TFIXUP
    lea eax, [ebp-8]
    push eax
    TCALL TARNSYS, 3            ; DosCreateThread
    add esp, 20
.l10:
    push 4
    TCALL MATHDLL, 1
    add esp, 4
    push eax
    push 1
    TCALL TARNSYS, 1            ; DosExit
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
errbuf:      times 64 db 0
name_tiny:   db "TINYDLL", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
