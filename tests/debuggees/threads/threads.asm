; threads.c, compiled by hand:
;  1 int total;
;  2 int quit = 1;
;  3 int worker(int step)
;  4 {
;  5     for (int n = 0; n < 10; n++) {
;  6         total += step;
;  7         DosSleep(1);
;  8     }
;  9     return step;
; 10 }
; 11 int main(void)
; 12 {
; 13     TID a, b;
; 14     DosCreateThread(&a, worker, 1, 0, 0x4000);
; 15     DosCreateThread(&b, worker, 2, 0, 0x4000);
; 16     DosWaitThread(&a, 0);
; 17     DosWaitThread(&b, 0);
; 18     printf("total=%u\n", total);
; 19     while (!quit) DosSleep(1);
; 20     return total;
; 21 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

worker:
    push ebp
    mov ebp, esp
    push ebx
.prologue:
.l5:
    xor ebx, ebx
.loop:
.l6:
    mov eax, [ebp+8]
    add [total], eax
    TFIXUP
.l7:
    push 1
    TCALL TARNSYS, 4            ; DosSleep
    add esp, 4
    inc ebx
    cmp ebx, 10
    jl .loop
.l9:
    mov eax, [ebp+8]
.epilogue:
    pop ebx
    pop ebp
    ret
.end:

; start(tid*, step): DosCreateThread(tid, worker, step, 0, 0x4000)
start:
    push 0x4000
    push 0
    push dword [esp+16]
    push worker
    TFIXUP
    push dword [esp+20]
    TCALL TARNSYS, 3            ; DosCreateThread
    add esp, 20
    ret

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l14:
    push 1
    lea eax, [ebp-4]
    push eax
    call start
    add esp, 8
.l15:
    push 2
    lea eax, [ebp-8]
    push eax
    call start
    add esp, 8
.l16:
    push 0
    lea eax, [ebp-4]
    push eax
    TCALL TARNSYS, 16           ; DosWaitThread
    add esp, 8
    add [total], eax
    TFIXUP
.l17:
    push 0
    lea eax, [ebp-8]
    push eax
    TCALL TARNSYS, 16
    add esp, 8
    add [total], eax
    TFIXUP
.l18:
    push dword [total]
    TFIXUP
    push msg
    TFIXUP
    call drt_putline
    add esp, 8
.l19:
    mov eax, [quit]
    TFIXUP
    test eax, eax
    jnz .l20
    push 1
    TCALL TARNSYS, 4
    add esp, 4
    jmp .l19
.l20:
    mov eax, [total]
    TFIXUP
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
total:  dd 0
quit:   dd 1
msg:    db "total=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
