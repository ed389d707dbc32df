; dllload.c, compiled by hand:
;  1 int main(void)
;  2 {
;  3     int base = StatBase();                 /* LIBSTAT, at load time */
;  4     HMODULE h; int (*f)(int);
;  5     DosLoadModule(err, sizeof err, "MATHDLL", &h);
;  6     DosQueryProcAddr(h, 0, "Triple", &f);
;  7     int t = f(4);
;  8     DosFreeModule(h);
;  9     printf("base=%u\ntriple=%u\n", base, t);
; 10     return base + t;
; 11 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 16
.prologue:
.l3:
    TCALL LIBSTAT, 1
    mov [ebp-4], eax
.l5:
    lea eax, [ebp-8]
    push eax
    push name_math
    TFIXUP
    push 64
    push errbuf
    TFIXUP
    TCALL TARNSYS, 5            ; DosLoadModule
    add esp, 16
.l6:
    lea eax, [ebp-12]
    push eax
    push name_triple
    TFIXUP
    push 0
    push dword [ebp-8]
    TCALL TARNSYS, 7            ; DosQueryProcAddr
    add esp, 16
.l7:
    push 4
    call [ebp-12]
    add esp, 4
    mov [ebp-16], eax
.l8:
    push dword [ebp-8]
    TCALL TARNSYS, 6            ; DosFreeModule
    add esp, 4
.l9:
    push dword [ebp-4]
    push msg_base
    TFIXUP
    call drt_putline
    add esp, 8
    push dword [ebp-16]
    push msg_triple
    TFIXUP
    call drt_putline
    add esp, 8
.l10:
    mov eax, [ebp-4]
    add eax, [ebp-16]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
errbuf:      times 64 db 0
name_math:   db "MATHDLL", 0
name_triple: db "Triple", 0
msg_base:    db "base=", 0
msg_triple:  db "triple=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
