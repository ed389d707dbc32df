; chain.c, compiled by hand (count has no frame of its own):
;  1 struct node { int value; struct node* next; };
;  2 struct node c = {3, 0}, b = {2, &c}, a = {1, &b};
;  3 int calls;
;  4 int count(void)
;  5 {
;  6     return ++calls;
;  7 }
;  8 int total(struct node* e)
;  9 {
; 10     if (!e) return count();
; 11     return e->value + total(e->next);
; 12 }
; 13 int main(void)
; 14 {
; 15     return total(&a);
; 16 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

count:
.l6:
    inc dword [calls]
    TFIXUP
    mov eax, [calls]
    TFIXUP
    ret
.end:

total:
    push ebp
    mov ebp, esp
.prologue:
.l10:
    mov eax, [ebp+8]
    test eax, eax
    jnz .l11
    call count
    jmp .epilogue
.l11:
    push dword [eax+4]
    call total
    add esp, 4
    mov ecx, [ebp+8]
    add eax, [ecx]
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l15:
    push a
    TFIXUP
    call total
    add esp, 4
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
calls:  dd 0
a:      dd 1
        TADDR b
b:      dd 2
        TADDR c
c:      dd 3, 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
