; nofp.c, compiled by hand as an optimising compiler leaves it, with no
; function but main setting up a frame:
;  1 int leaf(int v) { return v * 3; }
;  2 int spill(int a, int b)
;  3 {
;  4     int keep[4];                 /* on the stack, below the saved registers */
;  5     return leaf(a) + b;          /* a is kept in ebp across the call */
;  6 }
;  7 int main(void) { return pick(spill(2, 5)) + skew(1); }
;  8 int pick(int a)
;  9 {   if (!a) return 0;
; 10     return leaf(a);              /* a is kept in ebp */
; 11 }
; 12 int skew(int a)
; 13 {   return leaf(a);              /* its two ways there differ */
; 14 }
; spill saves ebp and uses it for a: its caller's frame pointer is the word
; it pushed. It moves the stack pointer by push, sub, lea and add. pick, too,
; saves ebp to keep a there, and branches before it calls. skew is hand-made
; as no compiler leaves code: one way to its call pushes a word the other does
; not, so that where its return address lies depends on the way taken.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

leaf:
    mov eax, [esp+4]
    lea eax, [eax+eax*2]
    ret
.end:

spill:
    push ebp
    push ebx
    sub esp, 16
    mov ebp, [esp+28]
    mov ebx, [esp+32]
    lea esp, [esp-8]
.l5:
    push ebp
.call:
    call leaf
.ret5:
    add esp, 4
    lea esp, [esp+8]
    add eax, ebx
    add esp, 16
    pop ebx
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
.l7:
    push 5
    push 2
    call spill
.ret7:
    add esp, 8
    push eax
    call pick
    add esp, 4
    push eax
    push 1
    call skew
    add esp, 4
    pop ecx
    add eax, ecx
    pop ebp
    ret
.end:

pick:
    push ebp
    mov ebp, [esp+8]
    test ebp, ebp
    jz .zero
.l10:
    push ebp
    call leaf
    add esp, 4
    pop ebp
    ret
.zero:
    xor eax, eax
    pop ebp
    ret
.end:

skew:
    push esi
    mov esi, esp
    mov eax, [esp+8]
    test eax, eax
    jz .l13
    push eax
.l13:
    push eax
    call leaf
    mov esp, esi
.l14:
    pop esi
    ret
.end:

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
