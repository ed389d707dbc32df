; msgq.c, compiled by hand:
;  1 HMQ queue; int quit;
;  2 int owner(int arg)
;  3 {
;  4     HAB hab = WinInitialize(0);
;  5     queue = WinCreateMsgQueue(hab, 0);
;  6     while (!quit) DosSleep(1);             /* never reads its queue */
;  7     WinDestroyMsgQueue(queue);
;  8     return 0;
;  9 }
; 10 int main(void)
; 11 {
; 12     TID t; DosCreateThread(&t, owner, 0, 0, 0x4000);
; 13     while (!queue) DosSleep(1);
; 14     ULONG r = WinSendQueueMsg(queue, 0x1234, 1, 2);   /* waits for a reply */
; 15     printf("reply=%u\n", r);
; 16     quit = 1;
; 17     DosWaitThread(&t, 0);
; 18     return r + 5;
; 19 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

owner:
.l4:
    push 0
    TCALL TARNWIN, 1            ; WinInitialize
    add esp, 4
.l5:
    push 0
    push eax
    TCALL TARNWIN, 2            ; WinCreateMsgQueue
    add esp, 8
    mov [queue], eax
    TFIXUP
.l6:
    mov eax, [quit]
    TFIXUP
    test eax, eax
    jnz .l7
    push 1
    TCALL TARNSYS, 4
    add esp, 4
    jmp .l6
.l7:
    push dword [queue]
    TFIXUP
    TCALL TARNWIN, 3            ; WinDestroyMsgQueue
    add esp, 4
.l8:
    xor eax, eax
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 8
.prologue:
.l12:
    push 0x4000
    push 0
    push 0
    push owner
    TFIXUP
    lea eax, [ebp-4]
    push eax
    TCALL TARNSYS, 3
    add esp, 20
.l13:
    mov eax, [queue]
    TFIXUP
    test eax, eax
    jnz .l14
    push 1
    TCALL TARNSYS, 4
    add esp, 4
    jmp .l13
.l14:
    push 2
    push 1
    push 0x1234
    push eax
    TCALL TARNWIN, 4            ; WinSendQueueMsg
.sent:
    add esp, 16
    mov [ebp-8], eax
.l15:
    push eax
    push msg
    TFIXUP
    call drt_putline
    add esp, 8
.l16:
    mov eax, 1
    mov [quit], eax
    TFIXUP
.l17:
    push 0
    lea eax, [ebp-4]
    push eax
    TCALL TARNSYS, 16
    add esp, 8
.l18:
    mov eax, [ebp-8]
    add eax, 5
.epilogue:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
queue:  dd 0
quit:   dd 0
msg:    db "reply=", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
