#!/usr/bin/env python3
"""Rewrites a C++ source so that its narrow string literals hold Shift-JIS.

The engine's texts are written in UTF-8 and stored as CP932 bytes. GCC does
that with -fexec-charset=CP932; clang (the browser build) cannot, so this
step rewrites every non-ASCII character of an ordinary string literal as
its CP932 bytes in \\x escapes. After a run of escapes the literal is closed
and reopened when a hex digit follows ("\\x82\\xa0" "1"), so the digit is
not read as part of the last escape. Comments, character literals, raw
strings and prefixed literals (u8, u, U, L) are left as they are. The bytes
come from the host's iconv, the converter GCC uses.

usage: sjis-literals.py IN OUT
       sjis-literals.py --check   (converts a few cases and compares them)
"""
import subprocess
import sys

HEX = set("0123456789abcdefABCDEF")
IDENT = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
ENCODING_PREFIXES = {"u8", "u", "U", "L"}


def to_cp932(runs):
    """CP932 bytes of each text in runs, through one iconv process."""
    if not runs:
        return {}
    joined = "\n".join(runs).encode("utf-8")
    res = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=joined,
                         capture_output=True)
    if res.returncode != 0:
        raise ValueError("iconv cannot write these texts in CP932: " +
                         res.stderr.decode("utf-8", "replace").strip())
    parts = res.stdout.split(b"\n")
    assert len(parts) == len(runs)
    return dict(zip(runs, parts))


def literal_prefix(src, quote):
    """The identifier characters just before src[quote]."""
    i = quote
    while i > 0 and src[i - 1] in IDENT:
        i -= 1
    return src[i:quote]


def scan(src):
    """Splits src into (kind, text) pieces: "plain" for the body of an
    ordinary string literal (without its quotes), "keep" for the rest."""
    pieces = []
    keep_from = 0
    i = 0
    n = len(src)

    def skip_quoted(j, q):  # j is just after the opening quote; returns the closing one
        while j < n and src[j] != q:
            if src[j] == "\\":
                j += 1
            elif src[j] == "\n" and q == "'":
                return j - 1  # an apostrophe that starts no literal (#error text)
            j += 1
        return j

    while i < n:
        c = src[i]
        if c == "/" and src.startswith("//", i):
            j = i
            while j < n and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1  # a backslash-newline goes on
            i = j
        elif c == "/" and src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c == "'":
            prefix = literal_prefix(src, i)
            if prefix and prefix not in ENCODING_PREFIXES:
                i += 1  # a digit separator (1'000)
            else:
                i = skip_quoted(i + 1, "'") + 1
        elif c == '"':
            prefix = literal_prefix(src, i)
            if prefix.endswith("R") and prefix[:-1] in ENCODING_PREFIXES | {""}:
                open_paren = src.find("(", i + 1)
                end_mark = ")" + src[i + 1:open_paren] + '"'
                close = src.find(end_mark, open_paren)
                i = n if close < 0 else close + len(end_mark)
            elif prefix in ENCODING_PREFIXES:
                i = skip_quoted(i + 1, '"') + 1
            else:
                end = skip_quoted(i + 1, '"')
                pieces.append(("keep", src[keep_from:i + 1]))
                pieces.append(("plain", src[i + 1:end]))
                keep_from = end
                i = end + 1
        else:
            i += 1
    pieces.append(("keep", src[keep_from:]))
    return pieces


def non_ascii_runs(body):
    runs, run = [], ""
    for ch in body:
        if ord(ch) >= 0x80:
            run += ch
        elif run:
            runs.append(run)
            run = ""
    if run:
        runs.append(run)
    return runs


def rewrite_body(body, table):
    out = []
    i = 0
    n = len(body)
    while i < n:
        ch = body[i]
        if ch == "\\" and i + 1 < n:
            out.append(body[i:i + 2])
            i += 2
        elif ord(ch) < 0x80:
            out.append(ch)
            i += 1
        else:
            j = i
            while j < n and ord(body[j]) >= 0x80:
                j += 1
            out.append("".join("\\x%02x" % b for b in table[body[i:j]]))
            if j < n and body[j] in HEX:
                out.append('" "')
            i = j
    return "".join(out)


def convert(src):
    pieces = scan(src)
    runs = sorted({r for kind, text in pieces if kind == "plain" for r in non_ascii_runs(text)})
    table = to_cp932(runs)
    return "".join(rewrite_body(text, table) if kind == "plain" else text for kind, text in pieces)


def check():
    cases = [
        ('f("あ");', 'f("\\x82\\xa0");'),
        ('f("あ1");', 'f("\\x82\\xa0" "1");'),
        ('f("あg %d");', 'f("\\x82\\xa0g %d");'),
        ('f("\\"あ\\\\");', 'f("\\"\\x82\\xa0\\\\");'),
        ('f("a\\x41あb");', 'f("a\\x41\\x82\\xa0" "b");'),
        ('// "あ"\nf(u8"あ", L"あ", R"x(あ")x", \'"\');',
         '// "あ"\nf(u8"あ", L"あ", R"x(あ")x", \'"\');'),
        ('/* "あ */ int n = 1\'000; g("漢");', '/* "あ */ int n = 1\'000; g("\\x8a\\xbf");'),
        ('h("ａ" "b")', 'h("\\x82\\x81" "b")'),
    ]
    bad = 0
    for src, want in cases:
        got = convert(src)
        if got != want:
            print("sjis-literals: %r gave %r, not %r" % (src, got, want))
            bad += 1
    return 1 if bad else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--check":
        return check()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", newline="") as f:
        src = f.read()
    try:
        out = convert(src)
    except ValueError as e:
        print("%s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    with open(argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
