; heap.c, compiled by hand:
;  1 int main(void)
;  2 {
;  3     char* a = malloc(16);
;  4     char* b = malloc(32);
;  5     free(a);
;  6     ((int*)b)[8] = 0x41414141;             /* one word past its end */
;  7     free(b);                               /* the runtime reports it */
;  8     printf("done=%u\n", 1);
;  9     return 0;
; 10 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l3:
    push 16
    call malloc
    add esp, 4
    mov [ebp-4], eax
.l4:
    push 32
    call malloc
    add esp, 4
    mov [ebp-8], eax
.l5:
    push dword [ebp-4]
    call free
    add esp, 4
.l6:
    mov eax, [ebp-8]
    mov dword [eax+32], 0x41414141
.l7:
    push dword [ebp-8]
    call free
    add esp, 4
.l8:
    push 1
    push msg
    TFIXUP
    call drt_putline
    add esp, 8
.l9:
    xor eax, eax
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
msg:    db "done=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
