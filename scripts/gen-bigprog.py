#!/usr/bin/env python3
"""A large generated program for the debugger benchmark (scripts/bench-debuggers).

    python3 scripts/gen-bigprog.py DIR FUNCTIONS DRT_DESC

Writes into DIR the C sources (main.c and u0.c, u1.c, ... of 1,000 functions
each), their hand compilation big.asm and its fixture description big.desc
(the debuggee runtime's unit from DRT_DESC appended). Each generated function
fN takes one int and has 17 lines of straight code, so 50,000 functions make
about a million lines. main.c has the benchmark's work:
  work(i)     called 30001 times by main's loop (breakpoint stops);
  straight0() .. straight9()  1,000 lines of straight code each, called in
              turn by main (next through them, each line run for the first time);
  spin()      a loop of 100,000 rounds, called on 1,000 lines of main (next over it);
  deep(n)     a recursion DEPTH calls deep, called first by main (a deep backtrace
              at its last call).
"""
import os
import sys

PER_UNIT = 1000  # a unit's line table holds at most 65,535 lines
BODY = 17
STRAIGHT = 10  # functions of 1,000 lines of straight code
SPINS = 1000   # lines of main that call spin
DEPTH = 1000   # calls of deep in its recursion


class Unit:
    def __init__(self, name):
        self.name = name
        self.c = []      # C lines
        self.lines = []  # (line, label)
        self.procs = []  # desc text of the unit's procedures

    def line(self, text, label=None):
        self.c.append(text)
        if label:
            self.lines.append((len(self.c), label))
        return len(self.c)


def gen_function(u, asm, name):
    u.line(f"int {name}(int x)")
    u.line("{")
    asm += [f"{name}:", "    push ebp", "    mov ebp, esp", ".prologue:"]
    for k in range(BODY):
        u.line("    x += 1;", f"{name}.l{k}")
        asm += [f".l{k}:", "    add dword [ebp+8], 1"]
    u.line("    return x;", f"{name}.ret")
    asm += [".ret:", "    mov eax, [ebp+8]"]
    u.line("}", f"{name}.epilogue")
    asm += [".epilogue:", "    pop ebp", "    ret", ".end:"]
    u.procs.append(f"  proc {name} {name} {name}.end result=int prologue={name}.prologue "
                   f"epilogue={name}.epilogue\n    param x 8 int\n  endproc")


def gen_main(asm):
    u = Unit("main.c")
    u.line("int total;")
    u.line("int work(int i)")
    u.line("{")
    u.line("    return i * 2 + 1;", "work.l4")
    u.line("}", "work.l5")
    asm += ["work:", "    push ebp", "    mov ebp, esp", ".prologue:",
            ".l4:", "    mov eax, [ebp+8]", "    lea eax, [eax*2+1]",
            ".l5:", "    pop ebp", "    ret", ".end:"]
    u.procs.append("  proc work work work.end result=int prologue=work.prologue epilogue=work.l5\n"
                   "    param i 8 int\n  endproc")

    u.line("int spin(void)")
    u.line("{")
    u.line("    int r, s = 0;", "spin.ls")
    u.line("    for (r = 0; r < 100000; r++)", "spin.lr")
    u.line("        s += r;", "spin.lb")
    u.lines.append((len(u.c) - 1, "spin.linc"))
    u.line("    return s;", "spin.lret")
    u.line("}", "spin.epilogue")
    asm += ["spin:", "    push ebp", "    mov ebp, esp", "    sub esp, 8", ".prologue:",
            ".ls:", "    mov dword [ebp-8], 0",
            ".lr:", "    mov dword [ebp-4], 0", "    jmp .cond",
            ".lb:", "    mov eax, [ebp-4]", "    add [ebp-8], eax",
            ".linc:", "    inc dword [ebp-4]",
            ".cond:", "    cmp dword [ebp-4], 100000", "    jl .lb",
            ".lret:", "    mov eax, [ebp-8]",
            ".epilogue:", "    leave", "    ret", ".end:"]
    u.procs.append("  proc spin spin spin.end result=int prologue=spin.prologue epilogue=spin.epilogue\n"
                   "    local r -4 int\n    local s -8 int\n  endproc")

    u.line("int deep(int n)")
    u.line("{")
    u.line("    if (n == 0)", "deep.l0")
    u.line("        return 0;", "deep.lzero")
    u.line("    return deep(n - 1) + 1;", "deep.lcall")
    u.line("}", "deep.epilogue")
    asm += ["deep:", "    push ebp", "    mov ebp, esp", ".prologue:",
            ".l0:", "    cmp dword [ebp+8], 0", "    jne .lcall",
            ".lzero:", "    xor eax, eax", "    jmp .epilogue",
            ".lcall:", "    mov eax, [ebp+8]", "    dec eax", "    push eax", "    call deep", "    add esp, 4",
            "    inc eax",
            ".epilogue:", "    pop ebp", "    ret", ".end:"]
    u.procs.append("  proc deep deep deep.end result=int prologue=deep.prologue epilogue=deep.epilogue\n"
                   "    param n 8 int\n  endproc")

    for n in range(STRAIGHT):
        name = f"straight{n}"
        u.line(f"int {name}(void)")
        u.line("{")
        u.line("    int x = 0;", f"{name}.l0")
        asm += [f"{name}:", "    push ebp", "    mov ebp, esp", "    sub esp, 4", ".prologue:",
                ".l0:", "    mov dword [ebp-4], 0"]
        for k in range(1, 1001):
            u.line("    x += 1;", f"{name}.l{k}")
            asm += [f".l{k}:", "    add dword [ebp-4], 1"]
        u.line("    return x;", f"{name}.lret")
        u.line("}", f"{name}.epilogue")
        asm += [".lret:", "    mov eax, [ebp-4]", ".epilogue:", "    leave", "    ret", ".end:"]
        u.procs.append(f"  proc {name} {name} {name}.end result=int prologue={name}.prologue "
                       f"epilogue={name}.epilogue\n    local x -4 int\n  endproc")

    u.line("int main(void)")
    u.line("{")
    u.line("    int i;")
    u.line(f"    deep({DEPTH});", "main.ldeep")
    u.line("    for (i = 0; i < 30001; i++)", "main.l0")
    u.line("        total += work(i);", "main.lcall")
    u.lines.append((len(u.c) - 1, "main.linc"))
    asm += ["main:", "    push ebp", "    mov ebp, esp", "    sub esp, 4", ".prologue:",
            ".ldeep:", f"    push {DEPTH}", "    call deep", "    add esp, 4",
            ".l0:", "    mov dword [ebp-4], 0", "    jmp .cond",
            ".lcall:", "    push dword [ebp-4]", "    call work", "    add esp, 4",
            "    add [total], eax", "    TFIXUP",
            ".linc:", "    inc dword [ebp-4]",
            ".cond:", "    cmp dword [ebp-4], 30001", "    jl .lcall"]
    for n in range(STRAIGHT):
        u.line(f"    straight{n}();", f"main.lstraight{n}")
        asm += [f".lstraight{n}:", f"    call straight{n}"]
    for k in range(SPINS):
        u.line("    spin();", f"main.lspin{k}")
        asm += [f".lspin{k}:", "    call spin"]
    u.line("    return 0;", "main.lret")
    u.line("}", "main.epilogue")
    asm += [".lret:", "    xor eax, eax", ".epilogue:", "    leave", "    ret", ".end:"]
    u.procs.append("  proc main main main.end result=int prologue=main.prologue epilogue=main.epilogue\n"
                   "    local i -4 int\n  endproc")
    return u


def unit_desc(u, first, last, publics, globals_=""):
    out = [f"unit {u.name} hll4 lang=c", f"  contrib {first} {last}.end"]
    out += [f"  public _{p} {p}" for p in publics]
    out.append(f"  file {u.name}")
    out += [f"  line 1 {n} {label}" for n, label in u.lines]
    out += u.procs
    if globals_:
        out.append(globals_)
    out.append("end")
    return "\n".join(out)


def main():
    out, count, drt = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(out, exist_ok=True)
    asm = ['%include "tarnfix.inc"', "bits 32", "section code vstart=0x10000 align=1"]
    units = [gen_main(asm)]
    publics = ["work", "spin", "deep"] + [f"straight{n}" for n in range(STRAIGHT)] + ["main", "total"]
    descs = [unit_desc(units[0], "work", "main", publics,
                       "  global total total int")]
    for base in range(0, count, PER_UNIT):
        u = Unit(f"u{base // PER_UNIT}.c")
        names = [f"f{n}" for n in range(base, min(count, base + PER_UNIT))]
        for name in names:
            gen_function(u, asm, name)
        units.append(u)
        descs.append(unit_desc(u, names[0], names[-1], names))
    asm += ["section data vstart=0x2000000 follows=code align=4", "total: dd 0",
            "section stack vstart=0x2100000 follows=data align=4", "    times 65536 db 0", "stack_top:",
            '%include "drt.asm"']
    for u in units:
        with open(os.path.join(out, u.name), "w") as f:
            f.write("\n".join(u.c) + "\n")
    with open(os.path.join(out, "big.asm"), "w") as f:
        f.write("\n".join(asm) + "\n")
    header = ["name BIGPROG", "object code code", "object data write", "object stack write",
              "entry drt_start", "stack stack_top", "autodata 2", "debug NB04", ""]
    with open(drt) as f:
        runtime = f.read()
    with open(os.path.join(out, "big.desc"), "w") as f:
        f.write("\n".join(header) + "\n" + "\n\n".join(descs) + "\n\n" + runtime)


if __name__ == "__main__":
    main()
