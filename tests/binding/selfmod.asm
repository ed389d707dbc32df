; selfmod.c, compiled by hand: a program that reads and rewrites its own code.
;  1 int total, seen[3];
;  2 int main(void)
;  3 {
;  4     for (int i = 0; i < 3; i++) {
;  5         total += patched();
;  6         seen[i] = *(unsigned char *)patched;
;  7         rewrite(patched);       /* now "return 2" */
;  8     }
;  9     return total;
; 10 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; Returns 1 until main rewrites it to "xor eax, eax; inc eax; inc eax; ret".
patched:
    mov eax, 1
    ret
.end:

main:
    push ebx
    push edi
    xor ebx, ebx
    mov edi, patched
    TFIXUP
.l5:
    call patched
    add [total], eax
    TFIXUP
.l6:
    movzx eax, byte [edi]
    mov [seen + ebx * 4], eax
    TFIXUP
.l7:
    mov dword [edi], 0x4040C031
    mov byte [edi + 4], 0xC3
    inc ebx
    cmp ebx, 3
    jb .l5
.l9:
    mov eax, [total]
    TFIXUP
    pop edi
    pop ebx
    ret
.end:

section data vstart=0x20000 follows=code align=4
total: dd 0
seen: dd 0, 0, 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
