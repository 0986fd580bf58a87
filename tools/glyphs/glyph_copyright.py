#!/usr/bin/env python3
"""The packages' copyright file: the project's own, then a stanza for the
gaiji recognizer's reference data (glyphs.dat) with the copyright and the
licences of the fonts it was made from, taken from the machine-readable
copyright files of the Debian packages the build drew them from.

    glyph_copyright.py OURS OUT PACKAGE_COPYRIGHT...

Each PACKAGE_COPYRIGHT is /usr/share/doc/PACKAGE/copyright of unifont,
fonts-ipafont-mincho, fonts-ipafont-gothic, fonts-hanazono or
fonts-noto-cjk; its first "Files:" stanza that covers the fonts gives the
copyright and the licence, and its stand-alone "License:" paragraphs of
that licence give the texts.
"""
import re
import sys

# The fonts of each package, as the build uses them.
FONTS = {
    "unifont": "GNU Unifont (unifont.hex, unifont_jp.hex)",
    "fonts-ipafont-mincho": "IPA Mincho",
    "fonts-ipafont-gothic": "IPA Gothic",
    "fonts-hanazono": "Hanazono Mincho A and B",
    "fonts-noto-cjk": "Noto Sans CJK JP and Noto Serif CJK JP",
}


def paragraphs(text):
    return [p.strip("\n") for p in re.split(r"\n[ \t]*\n", text) if p.strip()]


def field(paragraph, name):
    """The value of a field with its continuation lines, or None."""
    lines = paragraph.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(name + ":"):
            value = [line[len(name) + 1:].strip()]
            for more in lines[i + 1:]:
                if not more[:1].isspace():
                    break
                value.append(more.strip())
            return value
    return None


def font_stanza(paragraphs_of):
    """The first Files stanza that covers font files (or everything)."""
    for p in paragraphs_of:
        files = field(p, "Files")
        if files and any(f in ("*", "*.ttf", "*.otf", "*.ttc") or f.endswith((".ttf", ".ttc", ".hex"))
                         for f in " ".join(files).split()):
            return p
    return None


def main(argv):
    ours, out_path, sources = argv[1], argv[2], argv[3:]
    text = open(ours, encoding="utf-8").read().rstrip("\n") + "\n"
    copyrights, licences, names, seen = [], [], [], set()
    texts = []
    for path in sources:
        package = path.rstrip("/").split("/")[-2]
        parts = paragraphs(open(path, encoding="utf-8").read())
        stanza = font_stanza(parts)
        if stanza is None:
            sys.exit("glyph_copyright: no Files stanza for the fonts in " + path)
        lines = field(stanza, "Copyright") or []
        copyrights.append("%s: %s" % (FONTS.get(package, package), lines[0]))
        copyrights.extend(lines[1:])
        licence = " ".join(field(stanza, "License") or ["?"])
        licences.append(licence)
        names.append("%s (%s)" % (FONTS.get(package, package), package))
        for name in re.split(r"\s+(?:or|and)\s+", licence.strip("()")):
            if name in seen:
                continue
            seen.add(name)
            standalone = [p for p in parts if p.startswith("License: " + name + "\n")
                          or p == "License: " + name]
            if not standalone or "\n" not in standalone[0]:
                sys.exit("glyph_copyright: no text of the licence %s in %s" % (name, path))
            texts.append(standalone[0])
    # One licence expression, each package's own in parentheses when it
    # offers a choice.
    unique = []
    for licence in licences:
        expression = "(%s)" % licence if " or " in licence else licence
        if expression not in unique:
            unique.append(expression)
    text += "\nFiles: glyphs.dat\n"
    text += "Copyright: " + "\n           ".join(copyrights) + "\n"
    text += "License: " + " and ".join(unique) + "\n"
    text += ("Comment: The reference data of the gaiji recognizer of dictbake-preview, made\n"
             " at build time from the glyphs of these fonts, drawn at 16 dots and\n"
             " reduced to one point per character:\n")
    for name in names:
        text += "  " + name + "\n"
    for licence_text in texts:
        text += "\n" + licence_text + "\n"
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main(sys.argv)
