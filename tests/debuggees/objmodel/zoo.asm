; zoo.cpp, compiled by hand: classes of the object model whose methods are
; reached through the object model's dispatch.
;  zoo.c, the same objects through the C bindings of the classes:
;  1 struct Animal;            /* opaque: the object model knows its layout */
;  2 struct Animal *pet = (struct Animal *) &rex;
;  3 long feed(struct Animal *a)
;  4 {
;  5     return 0;
;  6 }
;
;  1 // classes of the object model
;  2 class Animal { long legs; public: long speak(); };
;  3 class Pet { long owner; };
;  4 class Dog : public Animal, public Pet { long tricks; public: long speak(); };
;  5 long Animal::speak()
;  6 {
;  7     return legs;
;  8 }
;  9 long Dog::speak()
; 10 {
; 11     return legs + tricks;
; 12 }
; 13 long total;
; 14 int main()
; 15 {
; 16     total = rex.speak();    // dispatched: Dog::speak
; 17     total += tom.speak();   // dispatched: Animal::speak
; 18     return total + feed(pet);
; 19 }
%include "tarnfix.inc"
bits 32

section code vstart=0x10000 align=1

Animal_speak:
    push ebp
    mov ebp, esp
.prologue:
.l7:
    mov eax, [ebp+8]
    mov eax, [eax+4]
.l8:
    pop ebp
    ret
.end:

Dog_speak:
    push ebp
    mov ebp, esp
.prologue:
.l11:
    mov ecx, [ebp+8]
    mov eax, [ecx+4]
    add eax, [ecx+12]
.l12:
    pop ebp
    ret
.end:

feed:
    push ebp
    mov ebp, esp
.prologue:
.l5:
    xor eax, eax
.l6:
    pop ebp
    ret
.end:

; The object model's dispatch of "speak": the receiver is the first argument;
; its class object's method table (the address at offset 44) holds the code.
zub_speak:
    mov eax, [esp+4]
    mov eax, [eax]
    mov eax, [eax+44]
    jmp [eax+4]
.end:

main:
    push ebp
    mov ebp, esp
.prologue:
.l16:
    push rex
    TFIXUP
    call zub_speak
.ret16:
    add esp, 4
    mov [total], eax
    TFIXUP
.l17:
    push tom
    TFIXUP
    call zub_speak
.ret17:
    add esp, 4
    add [total], eax
    TFIXUP
.l18:
    push dword [pet]
    TFIXUP
    call feed
    add esp, 4
    add eax, [total]
    TFIXUP
.epilogue:
    pop ebp
    ret
.end:

section data vstart=0x20000 follows=code align=4
total: dd 0
pet:   TADDR rex

; Objects: the class object's address, then the instance data of each class.
rex:                    ; a Dog: Animal's legs, Pet's owner, Dog's tricks
    TADDR Dog_class
    dd 4, 7, 3
tom:                    ; an Animal
    TADDR Animal_class
    dd 4

; Class objects (the layout of the object model's run time).
%macro CLASS 9          ; name, size, parents, nparents, ancestry, nancestry, methods, nmethods, stubs
    dd 0, 0x4F425A43
    TADDR %1
    dd %2
    dw 1, 0
    dd 0
    dd %4
    TADDR %3
    dd %6
    TADDR %5
    dd %8
    TADDR %7
    dd 1
    TADDR %9
%endmacro

Animal_class: CLASS Animal_name, 8, no_list, 0, Animal_ancestry, 1, Animal_methods, 1, Animal_stubs
Pet_class:    CLASS Pet_name, 8, no_list, 0, Pet_ancestry, 1, Pet_methods, 0, Pet_stubs
Dog_class:    CLASS Dog_name, 16, Dog_parents, 2, Dog_ancestry, 3, Dog_methods, 1, Dog_stubs

no_list:     dd 0, 0
Animal_name: db "Animal", 0
Pet_name:    db "Pet", 0
Dog_name:    db "Dog", 0
align 4
Animal_ancestry: TADDR Animal_class
                 dd 4
Pet_ancestry:    TADDR Pet_class
                 dd 4
Dog_ancestry:    TADDR Dog_class
                 dd 12
                 TADDR Animal_class
                 dd 4
                 TADDR Pet_class
                 dd 8
Dog_parents:     TADDR Animal_class
                 TADDR Pet_class
Animal_methods:  TADDR speak_descriptor
                 TADDR Animal_speak
Pet_methods:     dd 0, 0
Dog_methods:     TADDR speak_descriptor
                 TADDR Dog_speak
Animal_stubs:    TADDR zub_speak
                 dd 0
Pet_stubs:       dd 0, 0
Dog_stubs:       TADDR zub_speak
                 dd 0
speak_descriptor: db "speak", 0

section stack vstart=0x30000 follows=data align=4
    times 8192 db 0
stack_top:

%include "drt.asm"
