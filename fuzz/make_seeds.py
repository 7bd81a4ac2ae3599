#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

Run from the top of the tree after a normal build (it uses BUILD/sfxmake):
    python3 fuzz/make_seeds.py [BUILD]
The seeds are small: a few members of each method, packed by sfxmake, plus
the worked examples that the decoder tests use. Each seed is the target's
parameter bytes followed by its payload (see each target's header comment).
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build")
SFXMAKE = os.path.join(BUILD, "sfxmake")
STUB = os.path.join(BUILD, "sfxstub")
CORPUS = os.path.join(TOP, "fuzz", "corpus")

POEM = open(os.path.join(TOP, "samples", "POEM.TXT"), "rb").read()
TABLE = open(os.path.join(TOP, "samples", "TABLE.TXT"), "rb").read()[:1500]
PATTERN = open(os.path.join(TOP, "samples", "PATTERN.BIN"), "rb").read()[:1500]

CONTENTS = {
    "A": POEM[:300],
    "B.TXT": b"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\x90\x90\x90xyz",
    "C": TABLE,
    "D.DAT": PATTERN,
    "RO.TXT": b"read only?",
    "E": bytes(range(256)),
    "NEW.TXT": b"",
}


def put(target, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def archive_of(method, names):
    """sfxmake's self-extracting file for the named contents, less the stub."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for n in names:
            p = os.path.join(tmp, n)
            with open(p, "wb") as f:
                f.write(CONTENTS[n])
            paths.append(p)
        out = os.path.join(tmp, "OUT.EXE")
        subprocess.run([SFXMAKE, "create", "-m", str(method), out] + paths, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = open(out, "rb").read()
    return data[os.path.getsize(STUB):]


def members(arc):
    """(method, packed bytes) of each member."""
    pos, out = 0, []
    while pos + 2 <= len(arc) and arc[pos] == 0x1A and arc[pos + 1] != 0:
        method = arc[pos + 1]
        size = struct.unpack_from("<I", arc, pos + 15)[0]
        hlen = 25 if method == 1 else 29
        out.append((method, arc[pos + hlen:pos + hlen + size]))
        pos += hlen + size
    return out


def main():
    for method in (1, 2, 8, 9, 10, "best"):
        for names in (["A", "B.TXT"], ["C", "RO.TXT", "E"], ["D.DAT", "NEW.TXT", "A"]):
            arc = archive_of(method, names)
            # fuzz_walk: memory 132000, stub of 16 bytes, disk room unlimited,
            # A, B.TXT and RO.TXT present, keys y, n, Y.
            put("fuzz_walk", bytes([10, 16, 0, 0x0B, 3]) + b"ynY" + arc)
            # one-byte buffers and a 200-byte disk
            put("fuzz_walk", bytes([0, 0, 3, 0x01, 1]) + b"y" + arc)
            for m, packed in members(arc):
                if m in (8, 9):
                    put("fuzz_lzw", bytes([1 if m == 9 else 0, 9, 0, 0, 0, 0, 0]) + packed[:600])
                if m == 10:
                    put("fuzz_alzw", bytes([0, 9, 0, 0, 0, 0, 0, 0]) + packed[:600])
    # Worked examples of method 10 and the clear code of methods 8 and 9.
    put("fuzz_alzw", bytes([0, 9, 0, 0, 0, 0, 0, 0]) + bytes([0x82, 0x08, 0x3D, 0x41, 0x01]))
    put("fuzz_alzw", bytes([0, 0, 0, 0, 0, 0, 0, 0]) + bytes([0x82, 0x0E, 0x00]))
    put("fuzz_lzw", bytes([0, 9, 0, 0, 0, 0, 0]) + bytes([14, 0x41, 0x00]))
    for target in ("fuzz_rle_roundtrip", "fuzz_lzw8_roundtrip", "fuzz_lzw9_roundtrip",
                   "fuzz_alzw_roundtrip"):
        for n in ("A", "B.TXT", "C", "E"):
            put(target, bytes([0]) + bytes([0]) + CONTENTS[n][:800])
        put(target, bytes([0, 0x87]) + POEM[:200])      # stretched, noisy
        put(target, bytes([0, 0xFA]) + b"\x90ab\x90")    # stretched, long repeats


if __name__ == "__main__":
    main()
