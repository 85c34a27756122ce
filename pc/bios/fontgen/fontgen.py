#!/usr/bin/env python3
"""Lays out the stand-in video BIOS fonts as C++ source.

Input: glyphs8.txt (the hand-drawn 8 x 8 glyphs) and glyphs14.txt (8 x 14
glyphs drawn separately). Everything else is built here: accented letters
from a base letter and an accent, box drawing and block elements from
rules, and the remaining 8 x 14 glyphs by stretching the 8 x 8 drawing.

    fontgen.py            writes ../romfont_8x8.cpp and ../romfont_8x14.cpp
    fontgen.py --out DIR  writes them into DIR instead (the tests compare)
    fontgen.py --proof    prints both fonts side by side for review
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BLANK = "........"

NAMES = [
    "NUL (blank)", "white smiling face", "black smiling face", "heart", "diamond",
    "club", "spade", "bullet", "inverse bullet", "white circle",
    "inverse white circle", "male sign", "female sign", "eighth note",
    "beamed eighth notes", "sun", "right-pointing pointer",
    "left-pointing pointer", "up down arrow", "double exclamation mark",
    "pilcrow", "section sign", "black rectangle", "up down arrow with base",
    "up arrow", "down arrow", "right arrow", "left arrow", "right angle",
    "left right arrow", "up-pointing triangle", "down-pointing triangle",
]
NAMES += ["space"] + ["'%s'" % chr(c) if chr(c) != "\\" else "backslash"
                      for c in range(0x21, 0x7F)]
NAMES[0x27] = "apostrophe"
NAMES += ["house"]
NAMES += [
    "C cedilla", "u diaeresis", "e acute", "a circumflex", "a diaeresis",
    "a grave", "a ring", "c cedilla", "e circumflex", "e diaeresis", "e grave",
    "i diaeresis", "i circumflex", "i grave", "A diaeresis", "A ring",
    "E acute", "ae", "AE", "o circumflex", "o diaeresis", "o grave",
    "u circumflex", "u grave", "y diaeresis", "O diaeresis", "U diaeresis",
    "cent sign", "pound sign", "yen sign", "peseta sign", "f with hook",
    "a acute", "i acute", "o acute", "u acute", "n tilde", "N tilde",
    "feminine ordinal", "masculine ordinal", "inverted question mark",
    "reversed not sign", "not sign", "one half", "one quarter",
    "inverted exclamation mark", "left guillemet", "right guillemet",
    "light shade", "medium shade", "dark shade",
]
BOX = {
    # code: (up, down, left, right), 0 none, 1 single, 2 double
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB5: (1, 1, 2, 0), 0xB6: (2, 2, 1, 0),
    0xB7: (0, 2, 1, 0), 0xB8: (0, 1, 2, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0),
    0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0), 0xBD: (2, 0, 1, 0), 0xBE: (1, 0, 2, 0),
    0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1), 0xC1: (1, 0, 1, 1), 0xC2: (0, 1, 1, 1),
    0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1), 0xC5: (1, 1, 1, 1), 0xC6: (1, 1, 0, 2),
    0xC7: (2, 2, 0, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2),
    0xCB: (0, 2, 2, 2), 0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2),
    0xCF: (1, 0, 2, 2), 0xD0: (2, 0, 1, 1), 0xD1: (0, 1, 2, 2), 0xD2: (0, 2, 1, 1),
    0xD3: (2, 0, 0, 1), 0xD4: (1, 0, 0, 2), 0xD5: (0, 1, 0, 2), 0xD6: (0, 2, 0, 1),
    0xD7: (2, 2, 1, 1), 0xD8: (1, 1, 2, 2), 0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}
ARMS = "up", "down", "left", "right"
STYLE = {1: "single", 2: "double"}
for code, arms in BOX.items():
    parts = ["%s %s" % (a, STYLE[s]) for a, s in zip(ARMS, arms) if s]
    NAMES.append("box drawing: " + ", ".join(parts))
NAMES += ["full block", "lower half block", "left half block",
          "right half block", "upper half block"]
NAMES += [
    "alpha", "sharp s", "Gamma", "pi", "Sigma", "sigma", "micro sign", "tau",
    "Phi", "Theta", "Omega", "delta", "infinity", "phi", "epsilon",
    "intersection", "identical to", "plus-minus", "greater or equal",
    "less or equal", "integral, top half", "integral, bottom half",
    "division sign", "almost equal", "degree sign", "bullet operator",
    "middle dot", "square root", "superscript n", "superscript two",
    "black square", "no-break space (blank)",
]
assert len(NAMES) == 256, len(NAMES)


def read_glyphs(name, height):
    glyphs = {}
    code, rows = None, []
    for line in open(os.path.join(HERE, name)):
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        if len(line) == 2:
            code, rows = int(line, 16), []
            glyphs[code] = rows
            continue
        assert len(line) == 8 and set(line) <= set(".#"), (name, code, line)
        rows.append(line)
    for code, rows in glyphs.items():
        assert len(rows) == height, (name, code)
    return glyphs


def in_run(rows, r):
    """True when row r repeats a neighbour, so doubling it keeps the shape."""
    return rows[r] != BLANK and (rows[r] == rows[r - 1] or
                                 (r + 1 < len(rows) and rows[r] == rows[r + 1]))


def run_of(rows, r):
    while r > 0 and rows[r - 1] == rows[r]:
        r -= 1
    return r


def stretch7to9(rows):
    """Rows 0-6 of an 8 x 8 glyph made two rows taller.

    The two doubled rows come from rows 2-5, so lower case gains its height in
    the x-height and ascenders stay two rows. Rows that repeat a neighbour are
    doubled first (straight strokes); otherwise rows 3 and 5."""
    candidates = [r for r in (3, 4, 2, 5) if in_run(rows, r)]
    picked = []
    for r in candidates:
        if all(run_of(rows, r) != run_of(rows, p) for p in picked):
            picked.append(r)
    if candidates and len(picked) < 2:
        picked.append(candidates[0])
    for r in (3, 5):
        if len(picked) < 2 and r not in picked:
            picked.append(r)
    picked = picked[:2]
    out = []
    for r in range(7):
        out.append(rows[r])
        out.extend([rows[r]] * picked.count(r))
    return out


def squeeze(rows, count):
    """Removes rows that repeat a neighbour until `count` rows are left."""
    rows = list(rows)
    while len(rows) > count:
        middle = len(rows) // 2
        order = sorted(range(1, len(rows)), key=lambda r: abs(r - middle))
        for r in order:
            if rows[r] == rows[r - 1] and rows[r] != BLANK:
                del rows[r]
                break
        else:
            del rows[middle]
    return rows


def stretch8to14(g8):
    """An 8 x 8 glyph placed in the 8 x 14 cell: two blank rows above, the body
    (rows 0-6) two rows taller so that the baseline falls below row 10, the
    descender row doubled, a blank row below."""
    return [BLANK, BLANK] + stretch7to9(g8[:7]) + [g8[7], g8[7], BLANK]


# Accents, two rows each, centred over a six-column letter.
ACCENT = {
    "acute": ["....##..", "...##..."],
    "grave": [".##.....", "..##...."],
    "circumflex": [".####...", "##..##.."],
    "diaeresis": ["##..##..", BLANK],
    "tilde": [".###.##.", "##.###.."],
}
RING14 = ["..##....", ".#..#...", "..##...."]
CEDILLA14 = ["...##...", ".###...."]
DOTLESS_I = 0x100  # the dotless i, base of the accented i glyphs

COMPOSED = {
    0x81: (ord("u"), "diaeresis"), 0x82: (ord("e"), "acute"),
    0x83: (ord("a"), "circumflex"), 0x84: (ord("a"), "diaeresis"),
    0x85: (ord("a"), "grave"), 0x88: (ord("e"), "circumflex"),
    0x89: (ord("e"), "diaeresis"), 0x8A: (ord("e"), "grave"),
    0x8B: (DOTLESS_I, "diaeresis"), 0x8C: (DOTLESS_I, "circumflex"),
    0x8D: (DOTLESS_I, "grave"), 0x8E: (ord("A"), "diaeresis"),
    0x90: (ord("E"), "acute"), 0x93: (ord("o"), "circumflex"),
    0x94: (ord("o"), "diaeresis"), 0x95: (ord("o"), "grave"),
    0x96: (ord("u"), "circumflex"), 0x97: (ord("u"), "grave"),
    0x98: (ord("y"), "diaeresis"), 0x99: (ord("O"), "diaeresis"),
    0x9A: (ord("U"), "diaeresis"), 0xA0: (ord("a"), "acute"),
    0xA1: (DOTLESS_I, "acute"), 0xA2: (ord("o"), "acute"),
    0xA3: (ord("u"), "acute"), 0xA4: (ord("n"), "tilde"),
    0xA5: (ord("N"), "tilde"),
}


def is_upper(code):
    return 0x41 <= code <= 0x5A


def compose8(base8, accent, upper):
    if upper:
        body = squeeze(base8[:7], 5)
        return ACCENT[accent] + body + [base8[7]]
    return ACCENT[accent] + base8[2:]


def compose14(base14, accent_rows, upper):
    if upper:
        body = squeeze(base14[2:11], 11 - 1 - len(accent_rows))
        return accent_rows + [BLANK] + body + base14[11:]
    gap = 4 - len(accent_rows)
    return [BLANK] * (gap - 1) + accent_rows + [BLANK] + base14[4:]


def box_glyph(arms, height):
    """Box drawing from its four arms. A double arm is a band three pixels
    wide whose walls are drawn; where bands meet, the walls of their union
    are drawn, which gives the corners and tees. A single arm is a line
    through the middle that stops at a double wall unless it crosses."""
    up, down, left, right = arms
    mid_x, mid_y = 3, 3 if height == 8 else 6
    inside = set()

    def band(x0, x1, y0, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                inside.add((x, y))

    horizontal = max(left, right)
    vertical = max(up, down)
    # A double arm reaches across the meeting square when the crossing arms
    # are double too (so the walls join into corners), else to the middle.
    reach_y = 1 if horizontal == 2 else 0
    reach_x = 1 if vertical == 2 else 0
    if up == 2:
        band(mid_x - 1, mid_x + 1, 0, mid_y + reach_y)
    if down == 2:
        band(mid_x - 1, mid_x + 1, mid_y - reach_y, height - 1)
    if left == 2:
        band(0, mid_x + reach_x, mid_y - 1, mid_y + 1)
    if right == 2:
        band(mid_x - reach_x, 7, mid_y - 1, mid_y + 1)

    def clamp(x, y):
        return min(max(x, 0), 7), min(max(y, 0), height - 1)

    on = set()
    for (x, y) in inside:
        if any(clamp(x + dx, y + dy) not in inside
               for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            on.add((x, y))
    walls_interior = inside - on

    def line(points, crossing):
        for p in points:
            if p not in walls_interior or crossing:
                on.add(p)

    if up == 1:
        line([(mid_x, y) for y in range(0, mid_y + 1)], down == 1)
    if down == 1:
        line([(mid_x, y) for y in range(mid_y, height)], up == 1)
    if left == 1:
        line([(x, mid_y) for x in range(0, mid_x + 1)], right == 1)
    if right == 1:
        line([(x, mid_y) for x in range(mid_x, 8)], left == 1)
    return ["".join("#" if (x, y) in on else "." for x in range(8))
            for y in range(height)]


BLOCKS = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}


def block_glyph(code, height):
    half = height // 2
    shade = {
        0xB0: ["#...#...", "..#...#."],
        0xB1: ["#.#.#.#.", ".#.#.#.#"],
        0xB2: [".###.###", "###.###."],
    }
    if code in shade:
        return [shade[code][y % 2] for y in range(height)]
    full, none = "########", BLANK
    return {
        0xDB: [full] * height,
        0xDC: [none] * half + [full] * (height - half),
        0xDD: ["####...."] * height,
        0xDE: ["....####"] * height,
        0xDF: [full] * half + [none] * (height - half),
    }[code]


def build():
    drawn8 = read_glyphs("glyphs8.txt", 8)
    drawn14 = read_glyphs("glyphs14.txt", 14)
    font8, font14 = {}, {}
    for code, rows in drawn8.items():
        font8[code] = rows
        font14[code] = drawn14.get(code) or stretch8to14(rows)
    # Glyphs built below from other glyphs or by rule.
    built = set(COMPOSED) | set(BOX) | {0x80, 0x86, 0x87, 0x8F} | BLOCKS
    drawn_twice = [hex(c) for c in drawn14 if c in built]
    assert not drawn_twice, drawn_twice
    font8[DOTLESS_I] = [BLANK, BLANK] + drawn8[ord("i")][2:]
    font14[DOTLESS_I] = [BLANK] * 4 + font14[ord("i")][4:]
    for code, (base, accent) in COMPOSED.items():
        upper = is_upper(base)
        if code not in drawn8:
            font8[code] = compose8(font8[base], accent, upper)
        font14[code] = compose14(font14[base], ACCENT[accent], upper)
    # Ring and cedilla letters are drawn in 8 x 8; in 8 x 14 there is room to
    # build them from their base letters.
    font14[0x80] = font14[ord("C")][:11] + CEDILLA14 + [BLANK]
    font14[0x87] = font14[ord("c")][:11] + CEDILLA14 + [BLANK]
    font14[0x86] = RING14 + [BLANK] + font14[ord("a")][4:]
    font14[0x8F] = compose14(font14[ord("A")], RING14, True)
    for code in sorted(BLOCKS):
        font8[code] = block_glyph(code, 8)
        font14[code] = block_glyph(code, 14)
    for code, arms in BOX.items():
        font8[code] = box_glyph(arms, 8)
        font14[code] = box_glyph(arms, 14)
    for font, height in ((font8, 8), (font14, 14)):
        missing = [hex(c) for c in range(256) if c not in font]
        assert not missing, missing
        for c in range(256):
            assert len(font[c]) == height, (height, hex(c))
    return font8, font14


def emit(font, height, path):
    out = []
    out.append("// The %d x %d character generator font of the video BIOS: all 256 glyphs"
               % (8, height))
    out.append("// of code page 437, one row of text per glyph row ('#' a set pixel),")
    out.append("// turned into bytes by the compiler (bit 7 the leftmost pixel).")
    out.append("// Laid out by fontgen/fontgen.py; edit the drawings there and rerun it.")
    out.append('#include "romfont_rows.h"')
    out.append("")
    out.append("namespace pc {")
    out.append("")
    out.append("// clang-format off")
    out.append("extern const uint8_t rom_font_8x%d[] = {" % height)
    for code in range(256):
        out.append("    // %02Xh %s" % (code, NAMES[code]))
        for row in font[code]:
            out.append('    row("%s"),' % row)
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace pc")
    out.append("")
    out.append("// Declared only now, so that the compiler holds the table's glyph count")
    out.append("// against the declaration.")
    out.append('#include "romfont.h"')
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def proof(font8, font14, codes):
    for start in range(0, len(codes), 12):
        group = codes[start:start + 12]
        print(" ".join("%02X        " % c for c in group))
        for font in (font8, font14):
            for row in range(len(font[group[0]])):
                print(" ".join("|" + font[c][row].replace(".", " ") + "| " for c in group))
            print()


def main():
    font8, font14 = build()
    if "--proof" in sys.argv:
        proof(font8, font14, list(range(256)))
        return
    parent = os.path.dirname(HERE)
    if "--out" in sys.argv:
        parent = sys.argv[sys.argv.index("--out") + 1]
    emit(font8, 8, os.path.join(parent, "romfont_8x8.cpp"))
    emit(font14, 14, os.path.join(parent, "romfont_8x14.cpp"))


if __name__ == "__main__":
    main()
