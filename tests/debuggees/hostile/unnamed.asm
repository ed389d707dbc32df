; unnamed.c, compiled by hand, with two routines of another unit that has
; neither symbols nor debug information (hop and away, below main):
;  1 int work(int v)
;  2 {   return v + 1;
;  3 }
;  4 int main(void)
;  5 {
;  6     int a = hop(1);              /* a direct call */
;  7     return a + (*away_ptr)(2);    /* a call through a register */
;  8 }
; hop and away set up no frame and push a word before they call work: where
; their return address lies is found from a direct call's target only.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

work:
    push ebp
    mov ebp, esp
.prologue:
.l2:
    mov eax, [ebp+8]
    inc eax
.epilogue:
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    push ebx
.prologue:
.l6:
    push 1
    call hop
    add esp, 4
    mov ebx, eax
.l7:
    push 2
    mov eax, away
    TFIXUP
    call eax
    add esp, 4
    add eax, ebx
.epilogue:
    pop ebx
    pop ebp
    ret
.end:

; hop(v) and away(v): work(v), without a frame or a symbol.
hop:
    push dword [esp+4]
    call work
    add esp, 4
    ret
away:
    push dword [esp+4]
    call work
    add esp, 4
    ret

section data vstart=0x20000 follows=code align=4
    dd 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
