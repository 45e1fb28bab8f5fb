"""Free-form synthetic sources made from the units of a real free-form corpus.

The corpus is read at generation time and cut at its unit boundaries with one
rule that holds for every file of it: a unit ends on a line that begins in
column 1 with `end`, alone or followed by MODULE, SUBMODULE, PROGRAM or BLOCK
DATA and a name, then at most a comment (the scientific libraries close every
unit with a bare `end`; the package manager's modules close with `end module
NAME`, and an indented bare `end` there closes an internal procedure). The
lines before a unit's header go with that unit; lines after a file's last END
are dropped, since in a generated stream they would belong to the next unit.

Units holding preprocessor lines are left out (a `.f90` output is compiled
without the preprocessor), and so is every unit that uses a module left out.

Each emitted unit gets a fresh name: its own name, `_`, and a serial number in
base 36, replaced as a whole word throughout the unit (header, END, the result
variable of a function, recursive calls). Modules and submodules of one pass
over a corpus file are renamed in the later units of that pass too, so USE
statements and submodule parents still find them. About one unit in a hundred
that is not a module reuses an earlier name instead, as in the fixed form.
"""

import os
import re

# Column 1: `end`, optionally a scoping keyword and a name, then a comment.
END_LINE = re.compile(r"end(\s*(module|submodule|program|block\s*data)(\s+\w+)?)?\s*(!.*)?$",
                      re.IGNORECASE)
SUBMODULE = re.compile(r"\s*submodule\s*\(([^)]*)\)\s*(\w+)", re.IGNORECASE)
MODULE = re.compile(r"\s*module\s+(\w+)", re.IGNORECASE)
PROGRAM = re.compile(r"\s*program\s+(\w+)", re.IGNORECASE)
PROCEDURE = re.compile(r".*?\b(subroutine|function)\s+(\w+)", re.IGNORECASE)
BLOCK_DATA = re.compile(r"\s*block\s*data\s+(\w+)", re.IGNORECASE)
USE = re.compile(r"\s*use\b\s*(?:,\s*\w+\s*::)?\s*(?:::)?\s*(\w+)", re.IGNORECASE)

COMMENTS = [
    "!*****************************************************************************80",
    "!", "!! The routines below come from a library of test matrices.",
    "!  Licensing:", "!    This code is distributed under the GNU LGPL license.",
    "!> A comment that documents the unit after it.", "!> @note no statement here: end module x",
    "! subroutine commented_out ( a, b )", "!   end", "",
    "!  It's a comment holding 'quotes', \"doubled \"\" quotes\", & and ;",
    "!-------------------------------------------------------------------------------",
]


def split_lines(text):
    """The lines of text, each with its line end (the last may lack one)."""
    return re.findall(r"[^\n]*\n|[^\n]+$", text)


def line_text(line):
    return line.rstrip("\n").rstrip("\r")


class Unit:
    def __init__(self, lines, header, kind, name):
        self.lines = lines        # the unit's lines, line ends kept
        self.header = header      # index of the header line in lines
        self.kind = kind          # module, submodule, program, procedure, block data
        self.name = name.lower()
        self.parents = []         # a submodule's ancestors, lower case
        self.has_directive = any(line_text(l).lstrip().startswith("#") for l in lines)
        self.uses = set()
        for l in lines:
            m = USE.match(line_text(l))
            if m:
                self.uses.add(m.group(1).lower())


def parse_header(line):
    text = line_text(line)
    m = SUBMODULE.match(text)
    if m:
        return "submodule", m.group(2), [p.strip().lower() for p in m.group(1).split(":")]
    m = MODULE.match(text)
    if m and m.group(1).lower() != "procedure":
        return "module", m.group(1), []
    m = PROGRAM.match(text)
    if m:
        return "program", m.group(1), []
    m = BLOCK_DATA.match(text)
    if m:
        return "block data", m.group(1), []
    m = PROCEDURE.match(text)
    if m:
        return "procedure", m.group(2), []
    return None


def cut_units(text, source):
    units = []
    pending = []
    for line in split_lines(text):
        pending.append(line)
        if END_LINE.match(line_text(line)):
            header = None
            for i, l in enumerate(pending):
                t = line_text(l).strip()
                if t and not t.startswith("!") and not t.startswith("#"):
                    header = i
                    break
            parsed = parse_header(pending[header]) if header is not None else None
            if parsed is None:
                raise SystemExit("generate.py: %s: no header found for the unit ending at %r"
                                 % (source, line_text(line)))
            kind, name, parents = parsed
            unit = Unit(pending, header, kind, name)
            unit.parents = parents
            units.append(unit)
            pending = []
    return units


def load_corpus(directory):
    """[(file name, [Unit])] for every .f90/.F90 file, in name order."""
    files = sorted(f for f in os.listdir(directory) if f.lower().endswith(".f90"))
    corpus = []
    for name in files:
        with open(os.path.join(directory, name), "rb") as handle:
            text = handle.read().decode("latin-1")
        units = cut_units(text, name)
        left_out = set()
        kept = []
        for unit in units:
            if unit.has_directive or unit.uses & left_out or set(unit.parents) & left_out:
                if unit.kind in ("module", "submodule"):
                    left_out.add(unit.name)
                continue
            kept.append(unit)
        if kept:
            corpus.append((name, kept))
    if not corpus:
        raise SystemExit("generate.py: no free-form units found in %s" % directory)
    return corpus


def base36(n):
    digits = ""
    while n:
        n, d = divmod(n, 36)
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"[d] + digits
    return digits or "0"


class FreeGenerator:
    """Units of the corpus again and again; a file is drawn with a chance in
    proportion to its number of units, and gives its next unit, so the mix of
    the corpus is kept while the files' units interleave."""

    def __init__(self, gen, corpus):
        self.gen = gen                  # the fixed-form Generator: its rng and draws
        self.corpus = corpus
        self.cursor = [0] * len(corpus)
        self.renames = [dict() for _ in corpus]   # module renames of the current pass
        self.weights = [len(units) for _, units in corpus]
        self.total = sum(self.weights)
        self.serial = 0
        self.reusable = []              # names of earlier units that are not modules
        self.distinct = set()
        self.written = {}               # output name -> times written

    def pick_file(self):
        x = self.gen.below(self.total)
        for i, w in enumerate(self.weights):
            if x < w:
                return i
            x -= w
        return len(self.weights) - 1

    def new_name(self, unit):
        if unit.kind not in ("module", "submodule") and self.reusable and self.gen.chance(0.01):
            return self.gen.pick(self.reusable)
        self.serial += 1
        name = "%s_%s" % (unit.name, base36(self.serial))
        if unit.kind not in ("module", "submodule"):
            self.reusable.append(name)
        return name

    def output_name(self, name):
        count = self.written.get(name, 0) + 1
        self.written[name] = count
        return "%s.f90" % name if count == 1 else "%s.%d.f90" % (name, count)

    def comment_block(self):
        out = []
        if self.gen.chance(0.35):
            for _ in range(2 + self.gen.below(12)):
                line = self.gen.pick(COMMENTS)
                if self.gen.chance(0.05):
                    line += "   "
                out.append(line + ("\r\n" if self.gen.chance(0.03) else "\n"))
        return out

    def unit(self):
        """(lines, header index, END index, output name) of the next unit."""
        f = self.pick_file()
        units = self.corpus[f][1]
        if self.cursor[f] == 0:
            self.renames[f] = {}
        unit = units[self.cursor[f]]
        self.cursor[f] = (self.cursor[f] + 1) % len(units)
        name = self.new_name(unit)
        self.distinct.add(name)
        renames = dict(self.renames[f])
        renames[unit.name] = name
        if unit.kind in ("module", "submodule"):
            self.renames[f][unit.name] = name
        pattern = re.compile(r"\b(%s)\b" % "|".join(re.escape(n) for n in renames), re.IGNORECASE)
        body = [pattern.sub(lambda m: renames[m.group(1).lower()], l) for l in unit.lines]
        before = self.comment_block()
        lines = before + body
        return lines, len(before) + unit.header, len(lines) - 1, self.output_name(name)
