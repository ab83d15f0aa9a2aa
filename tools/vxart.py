#!/usr/bin/env python3
"""Writes the data sections of a .vx cart from an art file drawn as text.

    vxart.py art.txt cart.vx           rewrite cart.vx: its __lua__ section stays, the
                                       sheet, flags, map, sound effects and music come
                                       from art.txt
    vxart.py --check art.txt cart.vx   status 1 when cart.vx is not what art.txt makes

The art file, line by line ("#" starts a comment line):

    sprite <n> [flags <hex>]   then 8 rows of 8 characters: "." is colour 0, 0-9 a-f
                               the colours
    tile <char> <sprite>       what a character of the map stands for ("." is cell 0
                               unless a tile line says otherwise)
    map <x> <y> <w> <h>        then h rows of w tile characters, placed at cell x, y
    sfx <n> <speed> [loop <start> <end>] [wave <w>] [vol <v>] [fx <e>]
                               then one line of notes: "c4", "d#5", ... ("c4" is
                               pitch 24), each optionally ":wve" (waveform, volume,
                               effect digits) overriding the defaults; "--" is a rest
    music <n> <flags> <a> <b> <c> <d>
                               a song pattern: flag bits 1 loop start, 2 loop back,
                               4 stop; four sfx numbers, "-" for a silent channel
"""
import sys

SEMITONE = {"c": 0, "c#": 1, "d": 2, "d#": 3, "e": 4, "f": 5, "f#": 6, "g": 7, "g#": 8,
            "a": 9, "a#": 10, "b": 11}
DATA_HEADERS = ("__gfx__", "__label__", "__gff__", "__map__", "__sfx__", "__music__")


class ArtError(Exception):
    pass


def colour(ch, where):
    if ch == ".":
        return 0
    v = "0123456789abcdef".find(ch)
    if v < 0:
        raise ArtError("%s: '%s' is not a colour" % (where, ch))
    return v


def note(token, wave, vol, fx, where):
    if token == "--":
        return (0, 0, 0, 0)
    name, _, digits = token.partition(":")
    octave = name[-1:]
    semi = SEMITONE.get(name[:-1])
    if semi is None or not octave.isdigit():
        raise ArtError("%s: bad note '%s'" % (where, token))
    pitch = 12 * (int(octave) - 2) + semi
    if not 0 <= pitch <= 63:
        raise ArtError("%s: note '%s' is outside c2..d#7" % (where, token))
    if digits:
        if len(digits) != 3 or not digits.isdigit() or max(digits) > "7":
            raise ArtError("%s: '%s' wants three digits 0-7 after ':'" % (where, token))
        wave, vol, fx = (int(d) for d in digits)
    return (pitch, wave, vol, fx)


def parse(path):
    lines = [l.rstrip("\n") for l in open(path)]
    sheet = [[0] * 128 for _ in range(128)]
    flags = [0] * 256
    cells = [[0] * 128 for _ in range(32)]
    tiles = {".": 0}
    sfx = {}
    music = {}
    i = 0

    def block(n, width):
        nonlocal i
        rows = lines[i + 1:i + 1 + n]
        if len(rows) != n or any(len(r) != width for r in rows):
            raise ArtError("%s:%d: want %d rows of %d characters" % (path, i + 1, n, width))
        i += n
        return rows

    while i < len(lines):
        where = "%s:%d" % (path, i + 1)
        words = lines[i].split()
        if not words or words[0].startswith("#"):
            i += 1
            continue
        kind = words[0]
        if kind == "sprite":
            n = int(words[1])
            if not 0 <= n <= 255:
                raise ArtError(where + ": sprite number outside 0..255")
            if len(words) > 2:
                flags[n] = int(words[3], 16) & 255
            for y, row in enumerate(block(8, 8)):
                for x, ch in enumerate(row):
                    sheet[n // 16 * 8 + y][n % 16 * 8 + x] = colour(ch, where)
        elif kind == "tile":
            tiles[words[1]] = int(words[2])
        elif kind == "map":
            x0, y0, w, h = (int(v) for v in words[1:5])
            if x0 < 0 or y0 < 0 or x0 + w > 128 or y0 + h > 32:
                raise ArtError(where + ": map block outside cells 0..127, 0..31")
            for y, row in enumerate(block(h, w)):
                for x, ch in enumerate(row):
                    if ch not in tiles:
                        raise ArtError("%s: no tile line for '%s'" % (where, ch))
                    cells[y0 + y][x0 + x] = tiles[ch]
        elif kind == "sfx":
            n, speed = int(words[1]), int(words[2])
            loop, wave, vol, fx = (0, 0), 0, 5, 0
            rest = words[3:]
            while rest:
                if rest[0] == "loop" and len(rest) >= 3:
                    loop, rest = (int(rest[1]), int(rest[2])), rest[3:]
                elif rest[0] in ("wave", "vol", "fx") and len(rest) >= 2:
                    v = int(rest[1])
                    if not 0 <= v <= 7:
                        raise ArtError(where + ": %s outside 0..7" % rest[0])
                    wave, vol, fx = {"wave": (v, vol, fx), "vol": (wave, v, fx),
                                     "fx": (wave, vol, v)}[rest[0]]
                    rest = rest[2:]
                else:
                    raise ArtError(where + ": unknown sfx option '%s'" % rest[0])
            if not 0 <= n <= 63 or not 1 <= speed <= 255:
                raise ArtError(where + ": sfx number 0..63 and speed 1..255")
            i += 1
            notes = [note(t, wave, vol, fx, where) for t in lines[i].split()]
            if len(notes) > 32:
                raise ArtError(where + ": more than 32 notes")
            notes += [(0, 0, 0, 0)] * (32 - len(notes))
            sfx[n] = (speed, loop, notes)
        elif kind == "music":
            n, fl = int(words[1]), int(words[2])
            ids = [0x41 + c if w == "-" else int(w) for c, w in enumerate(words[3:7])]
            music[n] = (fl, ids)
        else:
            raise ArtError(where + ": unknown line '%s'" % kind)
        i += 1
    return sheet, flags, cells, sfx, music


def sections(art):
    sheet, flags, cells, sfx, music = art
    out = []
    last = max([y for y in range(128) if any(sheet[y])], default=-1)
    if last >= 0:
        out.append("__gfx__")
        out += ["".join("%x" % v for v in sheet[y]) for y in range(last + 1)]
    if any(flags):
        out.append("__gff__")
        out += ["".join("%02x" % f for f in flags[k * 128:(k + 1) * 128]) for k in range(2)]
    last = max([y for y in range(32) if any(cells[y])], default=-1)
    if last >= 0:
        out.append("__map__")
        out += ["".join("%02x" % v for v in cells[y]) for y in range(last + 1)]
    if sfx:
        out.append("__sfx__")
        for n in range(max(sfx) + 1):
            speed, loop, notes = sfx.get(n, (1 if n == 0 else 16, (0, 0), [(0, 0, 0, 0)] * 32))
            line = "00%02x%02x%02x" % (speed, loop[0], loop[1])
            out.append(line + "".join("%02x%x%x%x" % nt for nt in notes))
    if music:
        out.append("__music__")
        for n in range(max(music) + 1):
            fl, ids = music.get(n, (0, [0x41, 0x42, 0x43, 0x44]))
            out.append("%02x %02x%02x%02x%02x" % (fl, *ids))
        out.append("")
    return out


def main(argv):
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    art_path, cart_path = args
    try:
        art = parse(art_path)
    except (ArtError, ValueError, IndexError) as e:
        print("vxart: %s" % e, file=sys.stderr)
        return 1
    old = open(cart_path).read().split("\n")
    keep = []
    for line in old:
        if line.startswith(DATA_HEADERS):
            break
        keep.append(line)
    while keep and keep[-1] == "":
        keep.pop()
    text = "\n".join(keep + sections(art)) + "\n"
    if check:
        if text != "\n".join(old):
            print("vxart: %s is not what %s makes" % (cart_path, art_path), file=sys.stderr)
            return 1
        return 0
    open(cart_path, "w").write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
