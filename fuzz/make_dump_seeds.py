#!/usr/bin/env python3
"""Writes the crafted inputs of dump_fuzz into the folder given (fuzz/dump_regressions/).

Each input is a selector byte (bit 0: a package; bits 1 and 2: the find matches case and
whole lines) and then the file. The packages are built as the client's: a 28-byte header,
chained tables of 34-byte entries, each member behind a 4-byte data header. A run of zero
bytes is a valid facet file of land tiles, so it stands for a member that inflates far.
"""
import os
import struct
import sys
import zlib


def package(members, capacity=4):
    """members: (stored bytes, declared size, method) in slots of tables of capacity."""
    out = bytearray(b"MYP\0" + struct.pack("<IIQII", 4, 0xFD23EC43, 0, capacity, len(members)))
    link = 12
    for start in range(0, max(len(members), 1), capacity):
        slots = members[start:start + capacity]
        table = len(out)
        struct.pack_into("<Q", out, link, table)
        out += struct.pack("<IQ", len(slots), 0)
        link = table + 4
        entries = len(out)
        out += bytes(34 * capacity)
        for i, (stored, size, method) in enumerate(slots):
            header = len(out)
            out += b"\xee" * 4 + stored
            struct.pack_into("<QIIIQIH", out, entries + 34 * i, header, 4, len(stored), size,
                             0x0123456789ABCDEF + 0x1111 * (start + i), 0, method)
    return bytes(out)


def zlib_member(data, size=None):
    return (zlib.compress(data, 9), len(data) if size is None else size, 1)


def stored_member(data):
    return (data, len(data), 0)


# A small facet file of a few records: the header, land tiles, a static and a delimiter group.
small = (b"\x00\x05\x00\x00\x03\x00\x00\xa8\x00\x00\x02AAbbZCC\x00\x00DDccZEE"
         b"\x02\x07\x01\x10\x00\x00\x00\x03\x02\x20\x00\x00\x00\x00")
zeros = bytes(1 << 16)
damaged = bytearray(zlib.compress(zeros[:20000], 9))
damaged[len(damaged) // 2] ^= 0x5A

seeds = {
    "plain-groups": b"\x00" + small,
    "plain-groups-whole-case": b"\x06" + small,
    "plain-zeros": b"\x02" + zeros[:3000],
    "package-mixed": b"\x01" + package([stored_member(small), zlib_member(small), zlib_member(zeros[:5000]),
                                        stored_member(small[:17])]),
    # A member that declares 4 GB with a stream of a few kilobytes.
    "package-declares-4gb": b"\x01" + package([zlib_member(zeros[:4096], 0xFFFFFE6B), stored_member(small)]),
    "package-longer-than-declared": b"\x05" + package([zlib_member(zeros[:20000], 10000), stored_member(small)]),
    "package-shorter-than-declared": b"\x03" + package([zlib_member(zeros[:10000], 20000), zlib_member(small)]),
    "package-damaged-stream": b"\x01" + package([zlib_member(small), (bytes(damaged), 20000, 1)]),
    "package-many-members": b"\x01" + package([stored_member(small[:3 + i % 30]) for i in range(80)], 16),
}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
