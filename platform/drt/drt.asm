; The debuggee runtime: start-up, output helpers and a small checked heap with
; the heap checker the debugger injects (_zelk_heap_check) and the heap reports
; it raises on its own (three breakpoint bytes with the report area's address
; in EAX, ECX and EDX).
;
; A program defines `main` (cdecl, answers the result code) and includes this
; file at its end; it must have sections "code" and "data" and include
; tarnfix.inc. The entry point is drt_start.
;
; Heap block: u32 tag, u32 size (rounded to 4), data, u32 guard. Reports use
; messages 1 (block %1 damaged) and 2 (free of %1, not a heap block).

%define DRT_HEAP_SIZE 0x10000
%define DRT_TAG_USED 0xB10CA110
%define DRT_TAG_FREE 0xB10CF7EE
%define DRT_GUARD 0xFDFDFDFD

section code

drt_start:
    call main
    ret                         ; into DosExit(process, eax)

; void drt_puts(const char* s)
drt_puts:
    push ebp
    mov ebp, esp
    push 0                      ; written
    mov edx, [ebp+8]
    xor ecx, ecx
.len:
    cmp byte [edx+ecx], 0
    je .write
    inc ecx
    jmp .len
.write:
    lea eax, [ebp-4]
    push eax
    push ecx
    push edx
    push 1
    TCALL TARNSYS, 2            ; DosWrite
    add esp, 16
    leave
    ret

; void drt_putnum(unsigned n): decimal
drt_putnum:
    push ebp
    mov ebp, esp
    sub esp, 16
    mov eax, [ebp+8]
    lea ecx, [ebp-1]
    mov byte [ecx], 0
    mov edx, 10
.digit:
    push edx
    xor edx, edx
    div dword [esp]
    add dl, '0'
    dec ecx
    mov [ecx], dl
    pop edx
    test eax, eax
    jnz .digit
    push ecx
    call drt_puts
    add esp, 4
    leave
    ret

; void drt_putline(const char* label, unsigned n): label, n in decimal, a line end
drt_putline:
    push dword [esp+4]
    call drt_puts
    push dword [esp+12]
    call drt_putnum
    add esp, 8
    push drt_nl
    TFIXUP
    call drt_puts
    add esp, 4
    ret

; void drt_hex(unsigned v, char* out): eight hex digits and a NUL
drt_hex:
    mov eax, [esp+4]
    mov edx, [esp+8]
    mov ecx, 8
.next:
    rol eax, 4
    push eax
    and eax, 0xF
    add al, '0'
    cmp al, '9'
    jbe .store
    add al, 7
.store:
    mov [edx], al
    inc edx
    pop eax
    dec ecx
    jnz .next
    mov byte [edx], 0
    ret

; Fills the report area with one entry: message n, insert = hex(value).
; drt_fill(n, value)
drt_fill:
    mov edx, drt_area
    TFIXUP
    mov eax, [esp+4]
    mov [edx+52], eax
    mov dword [edx+56], 1
    lea eax, [edx+60]
    push eax
    push dword [esp+12]
    call drt_hex
    add esp, 8
    mov edx, drt_area
    TFIXUP
    mov dword [edx+48], 1
    ret

; Raises a heap report: drt_report(n, value)
drt_report:
    push dword [esp+8]
    push dword [esp+8]
    call drt_fill
    add esp, 8
    mov eax, drt_area
    TFIXUP
    mov ecx, eax
    mov edx, eax
drt_report_bp:
    int3
    int3
    int3
    ret

; void* malloc(unsigned n)
malloc:
    push ebp
    mov ebp, esp
    mov eax, [drt_heap]
    TFIXUP
    test eax, eax
    jnz .have
    push 0
    push DRT_HEAP_SIZE
    push drt_heap
    TFIXUP
    TCALL TARNSYS, 8            ; DosAllocMem
    add esp, 12
    test eax, eax
    jnz .none
    mov eax, [drt_heap]
    TFIXUP
    mov [drt_top], eax
    TFIXUP
.have:
    mov ecx, [ebp+8]
    add ecx, 3
    and ecx, ~3
    mov eax, [drt_top]
    TFIXUP
    lea edx, [eax+ecx+12]
    push edx
    mov edx, [drt_heap]
    TFIXUP
    add edx, DRT_HEAP_SIZE
    cmp [esp], edx
    pop edx
    ja .none
    mov dword [eax], DRT_TAG_USED
    mov [eax+4], ecx
    mov dword [eax+ecx+8], DRT_GUARD
    mov [drt_top], edx
    TFIXUP
    add eax, 8
    leave
    ret
.none:
    xor eax, eax
    leave
    ret

; void free(void* p)
free:
    push ebp
    mov ebp, esp
    mov eax, [ebp+8]
    test eax, eax
    jz .done
    push eax
    call drt_block_of
    add esp, 4
    test eax, eax
    jz .bad
    cmp dword [eax], DRT_TAG_USED
    jne .bad
    mov ecx, [eax+4]
    cmp dword [eax+ecx+8], DRT_GUARD
    jne .damaged
    mov dword [eax], DRT_TAG_FREE
.done:
    leave
    ret
.damaged:
    push eax
    push 1
    call drt_report
    add esp, 8
    leave
    ret
.bad:
    push dword [ebp+8]
    push 2
    call drt_report
    add esp, 8
    leave
    ret

; The block header of a data pointer when it lies in the heap, else 0.
drt_block_of:
    mov eax, [esp+4]
    sub eax, 8
    cmp eax, [drt_heap]
    TFIXUP
    jb .no
    cmp eax, [drt_top]
    TFIXUP
    jae .no
    ret
.no:
    xor eax, eax
    ret

; ZELK_AREA* _zelk_heap_check(void): walks every block
_zelk_heap_check:
    push ebx
    mov edx, drt_area
    TFIXUP
    xor eax, eax
    mov [edx+40], eax
    mov [edx+44], eax
    mov [edx+48], eax
    mov ebx, [drt_heap]
    TFIXUP
    test ebx, ebx
    jz .sound
.walk:
    cmp ebx, [drt_top]
    TFIXUP
    jae .sound
    mov eax, [ebx]
    cmp eax, DRT_TAG_USED
    je .tagok
    cmp eax, DRT_TAG_FREE
    jne .damaged
.tagok:
    mov ecx, [ebx+4]
    lea edx, [ebx+ecx+12]
    cmp edx, [drt_top]
    TFIXUP
    ja .damaged
    cmp dword [ebx+ecx+8], DRT_GUARD
    jne .damaged
    mov ebx, edx
    jmp .walk
.damaged:
    push ebx
    push 1
    call drt_fill
    add esp, 8
    jmp .out
.sound:
    mov edx, drt_area
    TFIXUP
    mov dword [edx+40], 1
.out:
    mov eax, drt_area
    TFIXUP
    pop ebx
    ret
drt_end:

section data
drt_nl:   db 10, 0
          align 4
drt_heap: dd 0
drt_top:  dd 0
drt_area:
    dd 0x12344321
    times 9 dd 0
    dd 0, 0                     ; words 10 and 11: heap-check result
    dd 0                        ; entries in use
    times 364 * 6 db 0
drt_area_end:
