; xcpt.c, compiled by hand:
;  1 int caught;
;  2 ULONG handler(REPORT* r, REGISTRATION* g, CONTEXT* c, void* d)
;  3 {
;  4     if (r->number == XCPT_INTEGER_DIVIDE_BY_ZERO) {
;  5         c->eip += 2; c->eax = 99;           /* skip the division */
;  6     } else if (r->number != 0xE0000001)
;  7         return XCPT_CONTINUE_SEARCH;
;  8     caught++;
;  9     return XCPT_CONTINUE_EXECUTION;
; 10 }
; 11 int main(void)
; 12 {
; 13     REGISTRATION g = { 0, handler };
; 14     DosSetExceptionHandler(&g);
; 15     int r = 7 / zero;
; 16     DosRaiseException(&own);
; 17     DosUnsetExceptionHandler(&g);
; 18     printf("caught=%u\nr=%u\n", caught, r);
; 19     *(int*)8 = 1;                          /* nobody handles this */
; 20     return caught;
; 21 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

handler:
.l4:
    mov eax, [esp+4]
    mov eax, [eax]
    mov ecx, [esp+12]
    cmp eax, 0xC000009B
    jne .l6
.l5:
    add dword [ecx+156], 2
    mov dword [ecx+136], 99
    jmp .l8
.l6:
    cmp eax, 0xE0000001
    je .l8
.l7:
    xor eax, eax
    ret
.l8:
    inc dword [caught]
    TFIXUP
.l9:
    mov eax, 0xFFFFFFFF
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 12
.prologue:
.l13:
    mov dword [ebp-4], handler
    TFIXUP
.l14:
    lea eax, [ebp-8]
    push eax
    TCALL TARNSYS, 10           ; DosSetExceptionHandler
    add esp, 4
.l15:
    mov eax, 7
    xor edx, edx
    xor ecx, ecx
.fault:
    div ecx
    mov [ebp-12], eax
.l16:
    push own
    TFIXUP
    TCALL TARNSYS, 12           ; DosRaiseException
.after:
    add esp, 4
.l17:
    lea eax, [ebp-8]
    push eax
    TCALL TARNSYS, 11           ; DosUnsetExceptionHandler
    add esp, 4
.l18:
    push dword [caught]
    TFIXUP
    push msg1
    TFIXUP
    call drt_putline
    add esp, 8
    push dword [ebp-12]
    push msg2
    TFIXUP
    call drt_putline
    add esp, 8
.l19:
.av:
    mov dword [8], 1
.l20:
    mov eax, [caught]
    TFIXUP
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
caught: dd 0
own:    dd 0xE0000001, 0, 0, 0, 0, 0, 0, 0, 0
msg1:   db "caught=", 0
msg2:   db "r=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
