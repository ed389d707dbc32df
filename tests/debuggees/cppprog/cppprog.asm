; A C++ program of one source file (shape.cpp), compiled by hand:
;  1 enum Color { red, green = 5, blue };
;  2 struct Base { int id; static int made; };
;  3 struct Mixin { short tag; };
;  4 struct Shared { int shared; };
;  5 class Shape : public Base, public Mixin, public virtual Shared {
;  6 public:
;  7     enum Kind { round = 1, square = 2 };
;  8     struct Extent { int w; int h; };
;  9     int value;
; 10     Color color;
; 11     Kind kind;
; 12     unsigned flags : 3;
; 13     unsigned level : 5;
; 14     Extent extent;
; 15     int &ref;
; 16     static int count;
; 17     void add(int n);
; 18     static int total();
; 19     int get() const;
; 20 };
; 21 int Base::made;
; 22 int Shape::count;
; 23 int Shape::total() { return count; }
; 24 void Shape::add(int n) {
; 25     value += n + shared;
; 26     { count++;
; 27       ref += n; }
; 28 }
; 29 int Shape::get() const { return value + extent.w; }
; 30 int main() {
; 31     int sum = 0;
; 32     Shape s(sum);   // id 1, tag 2, value 10, blue, square, flags 5, level 9,
;                      // extent {3, 4}, ref to sum, shared 7
; 33     s.add(2);
; 34     s.add(5);
; 35     return s.get() + Shape::total() + sum;   // 43
; 36 }
;
; Declared in its headers and not used by its code:
;    struct Stats { struct Tally { int n; static int total; }; static int runs; };
;    int Stats::runs = 3; int Stats::Tally::total = 12;
;    char *name = "shape";
;    long grid[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
;
; Shape (44 bytes): Base at 0, Mixin at 4, the pointer to the Shared part at 8,
; value 12, color 16, kind 20, flags and level in the byte at 24 (bits 0-2 and
; 3-7), extent 28, ref 36, the Shared part at 40.
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

; static int Shape::total()
Shape_total:
    push ebp
    mov ebp, esp
.l23:
    mov eax, [Shape_count]
    TFIXUP
    pop ebp
    ret
.end:

; void Shape::add(int n)   this at [ebp+8], n at [ebp+12]
Shape_add:
    push ebp
    mov ebp, esp
.l25:
    mov eax, [ebp+8]
    mov ecx, [eax+8]
    mov ecx, [ecx]
    add ecx, [ebp+12]
    add [eax+12], ecx
.l26:
    inc dword [Shape_count]
    TFIXUP
.l27:
    mov eax, [ebp+8]
    mov eax, [eax+36]
    mov ecx, [ebp+12]
    add [eax], ecx
.l28:
    pop ebp
    ret
.end:

; int Shape::get() const   this at [ebp+8]
Shape_get:
    push ebp
    mov ebp, esp
.l29:
    mov eax, [ebp+8]
    mov ecx, [eax+28]
    mov eax, [eax+12]
    add eax, ecx
    pop ebp
    ret
.end:

; sum at [ebp-4], s at [ebp-48]
main:
    push ebp
    mov ebp, esp
    sub esp, 48
.l31:
    mov dword [ebp-4], 0
.l32:
    mov dword [ebp-48], 1
    mov dword [ebp-44], 2
    lea eax, [ebp-8]
    mov [ebp-40], eax
    mov dword [ebp-36], 10
    mov dword [ebp-32], 6
    mov dword [ebp-28], 2
    mov dword [ebp-24], 5 | (9 << 3)
    mov dword [ebp-20], 3
    mov dword [ebp-16], 4
    lea eax, [ebp-4]
    mov [ebp-12], eax
    mov dword [ebp-8], 7
.l33:
    lea eax, [ebp-48]
    push 2
    push eax
    call Shape_add
    add esp, 8
.l34:
    lea eax, [ebp-48]
    push 5
    push eax
    call Shape_add
    add esp, 8
.l35:
    lea eax, [ebp-48]
    push eax
    call Shape_get
    add esp, 4
    mov ecx, eax
    call Shape_total
    add eax, ecx
    add eax, [ebp-4]
.l36:
    leave
    ret
.end:

section data vstart=0x20000 follows=code align=4
Base_made: dd 0
Shape_count: dd 0
Stats_runs: dd 3
Tally_total: dd 12
name: TADDR name_text
grid: dd 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
name_text: db "shape", 0

section stack vstart=0x30000 follows=data align=4
    times 4096 db 0
stack_top:
