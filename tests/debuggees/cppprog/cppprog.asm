; A C++ program of one source file (counter.cpp), compiled by hand:
;  1 struct Counter {
;  2     int value;
;  3     static int count;
;  4     void add(int n);
;  5     int get() const;
;  6 };
;  7 int Counter::count;
;  8 void Counter::add(int n) { value += n; count++; }
;  9 int Counter::get() const { return value; }
; 10 int main() {
; 11     Counter c = { 0 };
; 12     c.add(2); c.add(5);
; 13     return c.get();
; 14 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; void Counter::add(int n)   this at [ebp+8], n at [ebp+12]
Counter_add:
    push ebp
    mov ebp, esp
.l8:
    mov eax, [ebp+8]
    mov ecx, [ebp+12]
    add [eax], ecx
    inc dword [Counter_count]
    TFIXUP
    pop ebp
    ret
.end:

; int Counter::get() const   this at [ebp+8]
Counter_get:
    push ebp
    mov ebp, esp
.l9:
    mov eax, [ebp+8]
    mov eax, [eax]
    pop ebp
    ret
.end:

main:
    push ebp
    mov ebp, esp
    sub esp, 4
.l11:
    mov dword [ebp-4], 0
.l12:
    lea eax, [ebp-4]
    push 2
    push eax
    call Counter_add
    add esp, 8
    lea eax, [ebp-4]
    push 5
    push eax
    call Counter_add
    add esp, 8
.l13:
    lea eax, [ebp-4]
    push eax
    call Counter_get
    add esp, 4
.l14:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
Counter_count: dd 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
