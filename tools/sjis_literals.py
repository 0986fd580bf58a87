#!/usr/bin/env python3
"""Rewrites a UTF-8 C++ source so that its string and character literals
hold Shift_JIS bytes as \\x escapes. UTF-8 literals (u8"...") and raw
literals are copied as they are (non-ASCII text in a raw literal is
written u8R"(...)").

The normal build lets the compiler emit Shift_JIS (-fexec-charset=CP932);
compilers that only emit UTF-8 (clang, used for the fuzz targets) compile
the rewritten copy instead and get the same bytes. Comments and code
outside literals are copied unchanged.

usage: sjis_literals.py INPUT OUTPUT
"""
import sys

HEX = set("0123456789abcdefABCDEF")


def escape(text, quote):
    """Non-ASCII characters of a literal's body as \\xHH escapes."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if ord(c) < 0x80:
            out.append(c)
            i += 1
            continue
        j = i
        while j < len(text) and ord(text[j]) >= 0x80:
            j += 1
        out.append("".join("\\x%02X" % b for b in text[i:j].encode("cp932")))
        # A hex digit right after the escapes would extend the last one.
        if quote == '"' and j < len(text) and text[j] in HEX:
            out.append('" "')
        i = j
    return "".join(out)


def raw_prefix(source, i):
    """Whether the quote at i opens a raw string literal (R"...")."""
    if i == 0 or source[i - 1] != "R":
        return False
    before = source[i - 2] if i >= 2 else " "
    return not (before.isalnum() or before == "_") or source.startswith("u8", i - 3)


def rewrite(source):
    out = []
    i = 0
    n = len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            j = source.find("\n", i)
            j = n if j < 0 else j
            out.append(source[i:j])
            i = j
        elif source.startswith("/*", i):
            j = source.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(source[i:j])
            i = j
        elif c == '"' and raw_prefix(source, i):
            # R"d(...)d" or u8R"d(...)d": no escapes inside, copied whole.
            open_paren = source.find("(", i)
            delimiter = source[i + 1:open_paren]
            close = source.find(")" + delimiter + '"', open_paren)
            j = n if close < 0 else close + len(delimiter) + 2
            out.append(source[i:j])
            i = j
        elif c == '"' and source.startswith("u8", i - 2):
            # A UTF-8 literal keeps its characters on every compiler.
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        elif c == '"' or (c == "'" and not (i > 0 and source[i - 1].isalnum())):
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append(c + escape(source[i + 1:j], c) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        source = f.read()
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(rewrite(source))


if __name__ == "__main__":
    main()
