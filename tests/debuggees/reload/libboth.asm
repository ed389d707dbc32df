; libboth.c, compiled by hand: a function of the program's own whose name a
; library's function has too.
;  1 static int Triple(int x)
;  2 {
;  3     return 3 * x;
;  4 }
;  5 int main(void)
;  6 {
;  7     HMODULE h; int (*f)(int); int t = 0, i;
;  8     for (i = 1; i <= 2; i++) {
;  9         DosLoadModule(err, sizeof err, "MATHDLL", &h);
; 10         DosQueryProcAddr(h, 0, "Triple", &f);
; 11         t += f(i) + Triple(i);
; 12         DosFreeModule(h);
; 13     }
; 14     printf("total=%u\n", t);
; 15     return t;
; 16 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

Triple:
    push ebp
    mov ebp, esp
.prologue:
.l3:
    mov eax, [ebp+8]
    lea eax, [eax+eax*2]
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 16
.prologue:
.l7:
    mov dword [ebp-12], 0
.l8:
    mov dword [ebp-16], 1
    jmp .test
.l9:
    lea eax, [ebp-4]
    push eax
    push name_math
    TFIXUP
    push 64
    push errbuf
    TFIXUP
    TCALL TARNSYS, 5            ; DosLoadModule
    add esp, 16
.l10:
    lea eax, [ebp-8]
    push eax
    push name_triple
    TFIXUP
    push 0
    push dword [ebp-4]
    TCALL TARNSYS, 7            ; DosQueryProcAddr
    add esp, 16
.l11:
    push dword [ebp-16]
    call [ebp-8]
    add esp, 4
    add [ebp-12], eax
    push dword [ebp-16]
    call Triple
    add esp, 4
    add [ebp-12], eax
.l12:
    push dword [ebp-4]
    TCALL TARNSYS, 6            ; DosFreeModule
    add esp, 4
.next:
    inc dword [ebp-16]
.test:
    cmp dword [ebp-16], 2
    jle .l9
.l14:
    push dword [ebp-12]
    push msg_total
    TFIXUP
    call drt_putline
    add esp, 8
.l15:
    mov eax, [ebp-12]
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
errbuf:      times 64 db 0
name_math:   db "MATHDLL", 0
name_triple: db "Triple", 0
msg_total:   db "total=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
