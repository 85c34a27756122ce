#!/usr/bin/env python3
"""Makes the manual page pc-settings(7) from pc/SETTINGS.md, so that the two
say the same: docs/man/settings-page.py > docs/man/pc-settings.7

It knows the Markdown that file uses: headings, paragraphs, bullet lists,
tables, code blocks, `code` and **bold**."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NAMED = {"\u00d7": r"\(mu", "\u2013": r"\(en", "\u2014": r"\(em", "\u2026": r"\&.\|.\|.",
         "\u2019": "'", "\u2018": "`", "\u201c": r"\(lq", "\u201d": r"\(rq", "\u2192": r"\(->"}


def escape(text):
    """Plain text for roff: backslashes and characters outside ASCII."""
    text = text.replace("\\", r"\e")
    out = []
    for c in text:
        if ord(c) < 128:
            out.append(c)
        else:
            out.append(NAMED.get(c, r"\[u%04X]" % ord(c)))
    return "".join(out)


def inline(text):
    """`code` in bold with real minus signs, **bold** in bold."""
    parts = re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)
    out = []
    for p in parts:
        if p.startswith("`") and p.endswith("`") and len(p) >= 2:
            out.append(r"\fB" + escape(p[1:-1]).replace("-", r"\-") + r"\fR")
        elif p.startswith("**") and p.endswith("**") and len(p) >= 4:
            out.append(r"\fB" + escape(p[2:-2]) + r"\fR")
        else:
            out.append(escape(p))
    return "".join(out)


def line(text):
    """One output line; a leading dot or quote would be a request."""
    return r"\&" + text if text[:1] in (".", "'") else text


def cells(row):
    row = row.strip()[1:-1]
    return [c.strip().replace(r"\|", "|") for c in re.split(r"(?<!\\)\|", row)]


def convert(markdown):
    out = ['.\\" Made from pc/SETTINGS.md by docs/man/settings-page.py; edit that file.',
           '.TH PC-SETTINGS 7 2026-12-22 "VGA picture kit" "Miscellaneous Information Manual"',
           ".SH NAME", r"pc-settings \- settings of the stand-in PC that the kit's DOS programs run on"]
    lines = markdown.splitlines()
    i = 0
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.extend(line(inline(t)) for t in paragraph)
            paragraph.clear()

    while i < len(lines):
        text = lines[i]
        if text.startswith("# "):
            flush()
            out.append(".SH DESCRIPTION")
        elif text.startswith("## "):
            flush()
            out.append(".SH " + escape(text[3:]).upper())
        elif text.startswith("```"):
            flush()
            out += [".PP", ".RS", ".nf"]
            i += 1
            while not lines[i].startswith("```"):
                out.append(line(escape(lines[i])))
                i += 1
            out += [".fi", ".RE"]
        elif text.startswith("|"):
            flush()
            header = cells(text)
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                row = cells(lines[i])
                out.append(".TP")
                out.append(line(inline(row[0])))
                if len(header) == 4:  # variable, values, default, meaning
                    out.append(line("Values: " + inline(row[1]) + ". Default: " +
                                    inline(row[2]) + "."))
                    out.append(".br")
                out.append(line(inline(row[-1])))
                i += 1
            continue
        elif text.startswith("- "):
            flush()
            item = [text[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  "):
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.extend(line(inline(t)) for t in item)
            continue
        elif not text.strip():
            flush()
        else:
            paragraph.append(text)
        i += 1
    flush()
    out += [".SH SEE ALSO", r".BR lookpic (1),", r".BR huedesk (1),", r".BR pixpack (1),",
            r".BR huegrab (1),", r".BR ggrmap (1)"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    source = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "pc" / "SETTINGS.md"
    sys.stdout.write(convert(source.read_text(encoding="utf-8")))
