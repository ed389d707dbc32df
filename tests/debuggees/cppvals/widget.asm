; widget.cpp (beside this file), compiled by hand. The same source built with
; g++ -m32 -g -O0 is the program's native twin.
;
; Widget (48 bytes): name 0, corners 8, raw 24, state 28, mode and level in the
; word at 32 (bits 0-2 and 3-6), rec 36, inner 44.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; int Widget::area()   this at [ebp+8]
Widget_area:
    push ebp
    mov ebp, esp
.l30:
    mov edx, [ebp+8]
    mov eax, [edx+16]
    sub eax, [edx+8]
    mov ecx, [edx+20]
    sub ecx, [edx+12]
    imul eax, ecx
.l31:
    pop ebp
    ret
.end:

; static int Widget::count()
Widget_count:
    push ebp
    mov ebp, esp
.l33:
    push Widget_made
    TFIXUP
    call Widget_peek
    add esp, 4
.l34:
    pop ebp
    ret
.end:

; w at [ebp-52], a at [ebp-4]
main:
    push ebp
    mov ebp, esp
    sub esp, 52
.l36:
    mov dword [ebp-52], 'bolt'
    mov dword [ebp-48], 0
    mov dword [ebp-44], 1
    mov dword [ebp-40], 2
    mov dword [ebp-36], 4
    mov dword [ebp-32], 6
    mov dword [ebp-28], 0x04030201
    mov dword [ebp-24], 6
    mov dword [ebp-20], (-3 & 7) | (9 << 3)
    mov dword [ebp-16], 7
    mov dword [ebp-12], 8
    mov dword [ebp-8], 11
.l37:
    lea eax, [ebp-52]
    push eax
    call Widget_area
    add esp, 4
    mov [ebp-4], eax
.l38:
    call Widget_count
    add [ebp-4], eax
.l39:
    mov eax, [ebp-20]
    shl eax, 29
    sar eax, 29
    add eax, [ebp-4]
    add eax, [ebp-16]
    add eax, [ebp-8]
    add eax, [path+20]
    TFIXUP
.l40:
    leave
    ret
.end:

; static int Widget::peek(int &by)   by at [ebp+8], seen at [ebp-4]
Widget_peek:
    push ebp
    mov ebp, esp
    sub esp, 4
.l46:
    mov eax, [ebp+8]
    mov [ebp-4], eax
.l47:
    mov eax, [ebp-4]
    mov eax, [eax]
.l48:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
Widget_made: dd 2
path: dd 1, 1, 2, 4, 3, 9
; Link link = { Widget::made, "bolt" }
link:
    TADDR Widget_made
    TADDR label_text
motto:
    TADDR banner
banner:
    times 250 db '='
    db 0
label_text: db "bolt", 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
