#!/usr/bin/env python3
"""A plain reader of an unpacked facet data file, as a user might write one with struct:
prints the same dump as facetdump, one line per field, and the pair and record counts
at the end. Kept for the whole-process comparison in bench/compare."""
import struct
import sys

SEP = "---------------------"


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    size = len(data)
    write = sys.stdout.write

    def w(line):
        out.append(line)
        if len(out) >= 65536:
            write("\n".join(out))
            write("\n")
            out.clear()

    def need(pos, n):
        if pos + n > size:
            raise EOFError("Read beyond end of file.")

    need(0, 3)
    facet, t1, t2 = struct.unpack_from("<BBB", data, 0)
    w(f"Facet = {facet}")
    w(f"First type = {t1}")
    w(f"Second type = {t2}")
    w(f"Block = {t1 + 256 * t2}")
    w(SEP)
    pos = 3
    type1 = type2 = 0
    x, y = 0, -1
    delimiters = land = statics = 0
    pairs = {}
    try:
        while pos < size:
            if type1:
                n = type1
                w("Delimiter")
                w(f"Type1 = {n}")
                w("")
                delimiters += n
                pos -= 1
                for i in range(1, n + 1):
                    need(pos, 4)
                    direction, z, graphic = struct.unpack_from("<BbH", data, pos)
                    pos += 4
                    w(f"Relative direction = {direction}")
                    w(f"Z = {z}")
                    w(f"Graphics = {graphic}")
                    if i < n:
                        w("")
                        pos += 2
                    else:
                        pos += 1
                w(SEP)
            elif type2:
                n = type2
                w("StaticTile")
                w(f"Type2 = {n}")
                w("")
                statics += n
                for i in range(1, n + 1):
                    need(pos, 7)
                    graphic, z, color = struct.unpack_from("<H2xbH", data, pos)
                    pos += 7
                    w(f"Graphics = {graphic}")
                    w(f"Z = {z}")
                    w(f"Color = {color}")
                    if i < n:
                        pos += 2
                        w("")
                w(SEP)
            else:
                y += 1
                if y == 64:
                    y = 0
                    x += 1
                w(f"Block X = {x}, Y = {y}")
                w("LandTile")
                land += 1
                need(pos, 6)
                z, kr = struct.unpack_from("<bH", data, pos)
                (uo,) = struct.unpack_from(">H", data, pos + 3)
                pos += 6
                pairs.setdefault(uo, kr)
                w(f"Z = {z}")
                w(f"KRGraphic = {kr}")
                w(f"UOGraphic = {uo}")
                w(SEP)
            need(pos, 2)
            type1, type2 = data[pos], data[pos + 1]
            pos += 2
    finally:
        if out:
            write("\n".join(out))
            write("\n")
    print(f"2D <-> UOKR IDs : {len(pairs)}", file=sys.stderr)
    print(f"Delimiters : {delimiters}", file=sys.stderr)
    print(f"Land Tiles : {land}", file=sys.stderr)
    print(f"Static Tiles : {statics}", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: facet_reader.py FILE")
    try:
        main(sys.argv[1])
    except EOFError as e:
        sys.exit(str(e))
