#!/usr/bin/env python3
"""seeds.py OUTDIR PREFIX FILE...: writes every C++ string literal of the
files (adjacent literals joined, escapes decoded) to OUTDIR, one file each,
after the PREFIX bytes (hexadecimal); the inputs of the tests become the
seeds of a fuzz target."""
import hashlib
import os
import re
import sys

ESC = {'n': 10, 't': 9, 'r': 13, '0': 0, 'a': 7, 'b': 8, 'f': 12, 'v': 11,
       '\\': 92, '"': 34, "'": 39, '?': 63}
LIT = re.compile(r'(?<![A-Za-z0-9_\'])"((?:[^"\\\n]|\\.)*)"')


def decode(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        n = body[i + 1]
        if n == 'x':
            j = i + 2
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            out.append(int(body[i + 2:j] or '0', 16) & 0xFF)
            i = j
        elif n in '01234567':
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in '01234567':
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out.append(ESC.get(n, ord(n) & 0xFF))
            i += 2
    return bytes(out)


def literals(text):
    # Comments out, so that quotes in them do not pair up.
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    found, last_end, current = [], None, None
    for m in LIT.finditer(text):
        if current is not None and text[last_end:m.start()].strip() == '':
            current += decode(m.group(1))
        else:
            if current is not None:
                found.append(current)
            current = decode(m.group(1))
        last_end = m.end()
    if current is not None:
        found.append(current)
    return found


def main():
    out, prefix, files = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    seen = set()
    for f in files:
        with open(f, encoding='utf-8', errors='replace') as h:
            for lit in literals(h.read()):
                if lit and lit not in seen:
                    seen.add(lit)
                    data = prefix + lit
                    name = hashlib.sha1(data).hexdigest()
                    with open(os.path.join(out, name), 'wb') as w:
                        w.write(data)
    print(f'{len(seen)} seeds in {out}')


if __name__ == '__main__':
    main()
