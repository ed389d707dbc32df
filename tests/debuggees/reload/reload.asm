; reload.c, compiled by hand:
;  1 int main(void)
;  2 {
;  3     HMODULE h, g; int (*f)(int); int t = 0, i;
;  4     for (i = 1; i <= 3; i++) {
;  5         if (i == 3) DosLoadModule(err, sizeof err, "TINYDLL", &g);
;  6         DosLoadModule(err, sizeof err, "MATHDLL", &h);
;  7         DosQueryProcAddr(h, 0, "Triple", &f);
;  8         t += f(i);
;  9         DosFreeModule(h);
; 10     }
; 11     DosFreeModule(g);
; 12     printf("total=%u\n", t);
; 13     return t;
; 14 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 20
.prologue:
.l3:
    mov dword [ebp-16], 0
.l4:
    mov dword [ebp-20], 1
    jmp .test
.l5:
    cmp dword [ebp-20], 3
    jne .l6
    lea eax, [ebp-8]
    push eax
    push name_tiny
    TFIXUP
    push 64
    push errbuf
    TFIXUP
    TCALL TARNSYS, 5            ; DosLoadModule
    add esp, 16
.l6:
    lea eax, [ebp-4]
    push eax
    push name_math
    TFIXUP
    push 64
    push errbuf
    TFIXUP
    TCALL TARNSYS, 5            ; DosLoadModule
    add esp, 16
.l7:
    lea eax, [ebp-12]
    push eax
    push name_triple
    TFIXUP
    push 0
    push dword [ebp-4]
    TCALL TARNSYS, 7            ; DosQueryProcAddr
    add esp, 16
.l8:
    push dword [ebp-20]
    call [ebp-12]
    add esp, 4
    add [ebp-16], eax
.l9:
    push dword [ebp-4]
    TCALL TARNSYS, 6            ; DosFreeModule
    add esp, 4
.next:
    inc dword [ebp-20]
.test:
    cmp dword [ebp-20], 3
    jle .l5
.l11:
    push dword [ebp-8]
    TCALL TARNSYS, 6            ; DosFreeModule
    add esp, 4
.l12:
    push dword [ebp-16]
    push msg_total
    TFIXUP
    call drt_putline
    add esp, 8
.l13:
    mov eax, [ebp-16]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
errbuf:      times 64 db 0
name_math:   db "MATHDLL", 0
name_tiny:   db "TINYDLL", 0
name_triple: db "Triple", 0
msg_total:   db "total=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
