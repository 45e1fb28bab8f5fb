#!/usr/bin/env python3
"""Deterministic generator of synthetic Fortran sources, fixed or free form.

    generate.py SIZE SEED [-o FILE] [--single-unit]
    generate.py --free SIZE SEED [-o FILE] [--pieces FILE] [--corpus DIR] [--single-unit]

Writes program units until at least SIZE bytes (suffixes k, M, G accepted)
have been written, to standard output or FILE; the same SIZE and SEED give
the same bytes on every run and every Python 3 version, because only
Random.random() is drawn (its sequence for an integer seed is fixed).

The mix imitates what real libraries look like to a line-based splitter:
units of 10 to 500 lines, headers in many spellings (upper, lower and mixed
case, extra blanks, typed functions, main programs, named and unnamed block
data, headers continued over several lines), comment blocks in all four
comment styles, continuation lines, labelled statements, character
constants holding keywords and doubled apostrophes, lines longer than 92
columns, tabs, trailing blanks, blank lines and END statements in several
forms. No line other than a unit's header is a header, so the number of
units is exactly the number of output files a splitter opens. Names are
distinct except for about one unit in a hundred, which reuses an earlier
name.

--single-unit writes one unit of the same size instead: one header, then
body lines only.

--free writes free form instead: the units of the real free-form corpus
(DIR, by default ../shared/corpus/free beside the repository, read at every
run and never stored here) again and again, renamed, with comment blocks
between them (see free_source.py). The same SIZE, SEED and corpus give the
same bytes. --pieces FILE writes one line per output file a lossless split
gives, "<length><TAB><name>", in source order: the lines before a unit go
with it, the lines after the last END with the last unit, a repeated name
gets .2, .3 before the extension. The lengths add up to the source's size.
With --single-unit the same units are written, but every header but the
first and every END but the last have their first byte made a `!`: the same
lines and size, one unit.

A summary (bytes, lines, units, distinct names) goes to standard error.
"""

import argparse
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ left beside the script
import free_source  # noqa: E402

STEMS = [
    "gemm", "gemv", "ger", "trsv", "trsm", "symm", "syrk", "axpy", "scal", "copy", "swap", "dot",
    "nrm2", "asum", "rot", "getrf", "getrs", "getri", "potrf", "potrs", "geqrf", "orgqr", "ormqr",
    "gelqf", "gebrd", "gesvd", "gesdd", "syevd", "syev", "sytrd", "hseqr", "trevc", "lacpy",
    "laset", "lange", "lansy", "lassq", "lartg", "larfg", "larfb", "larft", "laswp", "lascl",
    "lamch", "labad", "ladiv", "lapy2", "trtri", "gebal", "gehrd", "stein", "stebz", "sterf",
    "bdsqr", "tgsen", "tgevc", "ggbal", "lasr", "lasq1", "laed0", "init", "setup", "solve", "work",
    "norm", "check", "print", "xerbl", "drive", "fill", "stats",
]
PREFIXES = ["d", "s", "c", "z", "i", "x", "p", "q", ""]
ARG_NAMES = [
    "N", "M", "K", "A", "B", "C", "X", "Y", "LDA", "LDB", "LDC", "INCX", "INCY", "ALPHA", "BETA",
    "INFO", "WORK", "LWORK", "IWORK", "UPLO", "TRANS", "DIAG", "SIDE", "TAU", "D", "E", "Q", "Z",
]
VARIABLES = ["I", "J", "K", "L", "II", "JJ", "KK", "IX", "IY", "NB", "NX", "IB", "KP", "JP"]
ARRAYS = ["A", "B", "C", "X", "Y", "WORK", "D", "E", "TAU", "Q", "Z", "IWORK"]
TYPES = ["INTEGER", "DOUBLE PRECISION", "REAL", "LOGICAL", "COMPLEX*16", "CHARACTER"]
# Character constants that hold keywords behind an apostrophe, or apostrophes
# of their own; a splitter must not take any of these lines for a header.
STRINGS = [
    "'a subroutine b'", "'it''s'", "'the function of x'", "'program ended'",
    "'block data missing'", "'don''t call this subroutine twice'", "'ILLEGAL VALUE'",
    "'SUBROUTINE '", "' FUNCTION VALUE = '", "'user''s guide'", "'N'", "'Upper'", "'Lower'",
]
CONTINUATION_MARKS = "$+&1234*."


def parse_size(text):
    scale = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    text = text.strip()
    factor = scale.get(text[-1:].lower(), 1)
    number = text[:-1] if factor != 1 else text
    return int(float(number) * factor)


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.serial = 0
        self.names = []
        self.distinct = set()

    # Only random() is drawn: randrange/choice changed between versions.
    def below(self, n):
        return int(self.rng.random() * n)

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.rng.random() < p

    def new_name(self):
        if self.names and self.chance(0.01):
            return self.pick(self.names)
        self.serial += 1
        n = self.serial
        suffix = ""
        while n:
            n, d = divmod(n, 36)
            suffix = "0123456789abcdefghijklmnopqrstuvwxyz"[d] + suffix
        name = self.pick(PREFIXES) + self.pick(STEMS) + suffix
        self.names.append(name)
        return name

    def args(self, low, high):
        count = low + self.below(high - low + 1)
        chosen = []
        for _ in range(count):
            a = self.pick(ARG_NAMES)
            if a not in chosen:
                chosen.append(a)
        return chosen

    # ---- headers -------------------------------------------------------

    def header(self, kind, name):
        """Header lines (the first is the header) and the END statement."""
        up = name.upper()
        args = self.args(1, 8)
        r = self.rng.random()
        if kind == "subroutine":
            if r < 0.30:
                arglist = ", ".join(args)
                lines = ["      SUBROUTINE %s( %s )" % (up, arglist)]
            elif r < 0.45:
                lines = ["      SUBROUTINE %s(%s)" % (up, ",".join(args))]
            elif r < 0.60:
                lines = ["      subroutine %s(%s)" % (name, ", ".join(a.lower() for a in args))]
            elif r < 0.68:
                lines = ["      subroutine   %s ( %s )" % (name, args[0].lower())]
            elif r < 0.76:
                lines = ["      SUBROUTINE %s" % up]
            elif r < 0.80:
                lines = ["      RECURSIVE SUBROUTINE %s( N, A )" % up]
            else:
                # Argument list continued over several lines.
                more = self.args(6, 12)
                lines = ["      SUBROUTINE %s( %s," % (up, ", ".join(args))]
                mark = self.pick(CONTINUATION_MARKS)
                lines.append("     %s                  %s )" % (mark, ", ".join(more)))
            end = self.pick(["      END", "      END", "      end", "      END SUBROUTINE %s" % up,
                             "      end subroutine %s" % name, "      END SUBROUTINE",
                             "      endsubroutine %s" % name])
        elif kind == "function":
            arglist = ", ".join(args)
            forms = [
                "      REAL FUNCTION %s(%s)" % (up, arglist),
                "      real function %s(%s)" % (name, arglist.lower()),
                "      DOUBLE PRECISION FUNCTION %s( %s )" % (up, arglist),
                "      double precision function %s(%s)" % (name, arglist.lower()),
                "      INTEGER FUNCTION %s(%s)" % (up, ",".join(args)),
                "      integer function %s (%s)" % (name, arglist.lower()),
                "      LOGICAL          FUNCTION %s( %s )" % (up, arglist),
                "      COMPLEX*16 FUNCTION %s(%s)" % (up, arglist),
                "      CHARACTER*(*) FUNCTION %s(%s)" % (up, arglist),
                "      FUNCTION %s(%s)" % (up, arglist),
            ]
            lines = [self.pick(forms)]
            end = self.pick(["      END", "      end", "      END FUNCTION",
                             "      END FUNCTION %s" % up, "      end function %s" % name,
                             "      endfunction"])
        elif kind == "program":
            title = name[:1].upper() + name[1:]
            if self.chance(0.1):
                lines = ["      Program Main"]
            else:
                lines = [self.pick(["      Program %s" % title, "      PROGRAM %s" % up,
                                    "      program %s" % name])]
            end = self.pick(["      END", "      END PROGRAM %s" % up, "      end program",
                             "      stop\n      end"])
        else:
            r2 = self.rng.random()
            if r2 < 0.4:
                lines = ["      BLOCK DATA %s" % up]
            elif r2 < 0.6:
                lines = ["      block data %s" % name]
            elif r2 < 0.8:
                lines = ["      BLOCK DATA"]
            else:
                lines = ["      block data"]
            end = self.pick(["      END", "      END BLOCK DATA", "      end block data %s" % name])
        return lines, end

    # ---- body ----------------------------------------------------------

    def comment_block(self, out, count):
        style = self.pick(["C", "c", "*", "!", "*", "C"])
        texts = [
            "  Purpose", "  =======", "", "  %s computes the product of a matrix and a vector."
            % self.pick(STEMS).upper(), "  This subroutine is called by the driver.",
            "  Arguments", "  =========", "  N       (input) INTEGER", "          The order of A.",
            "  .. Local Scalars ..", "  .. External Functions ..", "  .. Executable Statements ..",
            "  -- LAPACK routine --", "  it's the caller's job to check INFO",
            "  End of the program block data", "  ----------------------------------------------",
        ]
        for _ in range(count):
            t = self.pick(texts)
            line = style + t
            if self.chance(0.04):
                # A rule line running past column 92.
                line = style + "     " + "-" * (88 + self.below(40))
            out.append(line)

    def declarations(self, out):
        for _ in range(1 + self.below(5)):
            t = self.pick(TYPES)
            names = ", ".join(self.pick(VARIABLES) for _ in range(1 + self.below(6)))
            out.append("      %s %s" % (t, names))
        if self.chance(0.5):
            out.append("      %s %s( LDA, * ), %s( * )" % (self.pick(TYPES), self.pick(ARRAYS),
                                                         self.pick(ARRAYS)))
        if self.chance(0.3):
            out.append("      PARAMETER ( ZERO = 0.0D+0, ONE = 1.0D+0 )")
        if self.chance(0.2):
            out.append("      EXTERNAL LSAME, XERBLA")

    def expression(self):
        terms = []
        for _ in range(1 + self.below(4)):
            r = self.rng.random()
            if r < 0.4:
                terms.append("%s( %s )" % (self.pick(ARRAYS), self.pick(VARIABLES)))
            elif r < 0.7:
                terms.append(self.pick(VARIABLES))
            else:
                terms.append("%d.%dD0" % (self.below(100), self.below(10)))
        return self.pick([" + ", " - ", "*", " / "]).join(terms)

    def statement(self, out, labels):
        r = self.rng.random()
        if r < 0.30:
            out.append("      %s = %s" % (self.pick(VARIABLES), self.expression()))
        elif r < 0.40:
            label = 10 * (len(labels) + 1 + self.below(3))
            labels.append(label)
            out.append("      DO %d %s = 1, N" % (label, self.pick(VARIABLES)))
        elif r < 0.48 and labels:
            out.append("%5d CONTINUE" % labels.pop())
        elif r < 0.56:
            out.append("      IF( %s.GT.%s ) THEN" % (self.pick(VARIABLES), self.pick(VARIABLES)))
            out.append("         %s = %s" % (self.pick(VARIABLES), self.expression()))
            out.append("      END IF")
        elif r < 0.64:
            args = ", ".join(self.args(2, 6))
            out.append("      CALL %s( %s," % (self.pick(STEMS).upper(), args))
            out.append("     %s           %s )" % (self.pick(CONTINUATION_MARKS), self.expression()))
        elif r < 0.70:
            out.append("      CALL XERBLA( %s, INFO )" % self.pick(STRINGS))
        elif r < 0.74:
            out.append("      WRITE( *, FMT = 9999 ) %s, %s" % (self.pick(STRINGS), self.pick(VARIABLES)))
        elif r < 0.77:
            out.append(" 9999 FORMAT( ' ** ', A, ' it''s the end of subroutine ', I5 )")
        elif r < 0.80:
            out.append("      PRINT *, %s" % self.pick(STRINGS))
        elif r < 0.84:
            # A tab in column 1, or tabs inside the statement.
            if self.chance(0.5):
                out.append("\t%s = %s" % (self.pick(VARIABLES), self.expression()))
            else:
                out.append("      %s = %s\t\t! tabbed" % (self.pick(VARIABLES), self.pick(VARIABLES)))
        elif r < 0.87:
            # Runs past column 92: the rest is lost to the splitter.
            long = " + ".join("%s( %s, %s )" % (self.pick(ARRAYS), self.pick(VARIABLES),
                                                self.pick(VARIABLES)) for _ in range(7))
            out.append("      %s = %s" % (self.pick(VARIABLES), long))
        elif r < 0.90:
            out.append("")
        elif r < 0.93:
            self.comment_block(out, 1 + self.below(4))
        elif r < 0.96:
            out.append("      %s = %s   " % (self.pick(VARIABLES), self.expression()))
        elif r < 0.98:
            out.append("      IF( INFO.NE.0 ) GO TO %d" % (100 + 10 * self.below(9)))
        else:
            out.append("      RETURN")

    def body(self, out, count):
        labels = []
        stop = len(out) + count
        while len(out) < stop:
            self.statement(out, labels)
        while labels:
            out.append("%5d CONTINUE" % labels.pop())

    # ---- units ---------------------------------------------------------

    def kind(self):
        r = self.rng.random()
        if r < 0.60:
            return "subroutine"
        if r < 0.90:
            return "function"
        if r < 0.96:
            return "program"
        return "block data"

    def unit(self):
        kind = self.kind()
        name = self.new_name()
        self.distinct.add(name)
        out = []
        # Comments before a header: a splitter leaves them in the previous unit.
        if self.chance(0.35):
            self.comment_block(out, 2 + self.below(12))
        header, end = self.header(kind, name)
        out.extend(header)
        total = 10 + int(490 * self.rng.random() ** 2.6)
        self.declarations(out)
        if self.chance(0.6):
            self.comment_block(out, 1 + self.below(3))
        self.body(out, max(0, total - len(out) - 1))
        out.append(end)
        if self.chance(0.05):
            out.append("")
        return out


def main():
    parser = argparse.ArgumentParser(description="Deterministic synthetic fixed-form Fortran source.")
    parser.add_argument("size", help="bytes to write at least (suffixes k, M, G)")
    parser.add_argument("seed", type=int, help="seed of the generator")
    parser.add_argument("-o", "--output", help="output file (default: standard output)")
    parser.add_argument("--single-unit", action="store_true",
                        help="one unit of the given size instead of many")
    parser.add_argument("--free", action="store_true", help="free form, from the real corpus")
    parser.add_argument("--pieces", help="with --free: write the output files' lengths and names")
    parser.add_argument("--corpus", help="with --free: the free-form corpus directory")
    options = parser.parse_args()

    size = parse_size(options.size)
    gen = Generator(options.seed)
    if options.free:
        return free_main(options, size, gen)
    sink = open(options.output, "wb") if options.output else sys.stdout.buffer
    written = 0
    lines = 0
    units = 0
    pending = []
    pending_bytes = 0

    def emit(chunk):
        nonlocal written, lines, pending_bytes
        data = ("\n".join(chunk) + "\n").encode("latin-1")
        pending.append(data)
        pending_bytes += len(data)
        written += len(data)
        lines += data.count(b"\n")
        if pending_bytes >= 1 << 20:
            sink.write(b"".join(pending))
            pending.clear()
            pending_bytes = 0

    if options.single_unit:
        kind = "subroutine"
        name = gen.new_name()
        gen.distinct.add(name)
        header, end = gen.header(kind, name)
        head = []
        head.extend(header)
        gen.declarations(head)
        emit(head)
        end_bytes = len(end) + 1
        while written + end_bytes < size:
            chunk = []
            gen.body(chunk, 200)
            emit(chunk)
        emit([end])
        units = 1
    else:
        while written < size:
            emit(gen.unit())
            units += 1

    sink.write(b"".join(pending))
    if options.output:
        sink.close()
    else:
        sink.flush()
    print("bytes %d lines %d units %d distinct-names %d" % (written, lines, units, len(gen.distinct)),
          file=sys.stderr)


def free_main(options, size, gen):
    here = os.path.dirname(os.path.abspath(__file__))
    corpus_dir = options.corpus or os.path.join(here, "..", "..", "shared", "corpus", "free")
    free = free_source.FreeGenerator(gen, free_source.load_corpus(corpus_dir))
    sink = open(options.output, "wb") if options.output else sys.stdout.buffer
    pieces = []           # [length, name]
    written = lines = units = 0
    pending = []
    pending_bytes = 0

    def emit(data):
        nonlocal written, lines, pending_bytes
        pending.append(data)
        pending_bytes += len(data)
        written += len(data)
        lines += data.count(b"\n")
        if pending_bytes >= 1 << 20:
            sink.write(b"".join(pending))
            pending.clear()
            pending_bytes = 0

    while written < size:
        text, header, end, name = free.unit()
        data_size = sum(len(l) for l in text)
        last = written + data_size >= size
        if options.single_unit:
            if units > 0:
                text[header] = "!" + text[header][1:]
            if not last:
                text[end] = "!" + text[end][1:]
        data = "".join(text).encode("latin-1")
        emit(data)
        units += 1
        if options.single_unit and units > 1:
            pieces[-1][0] += len(data)
        else:
            pieces.append([len(data), name])
    # Lines after the last END stay with the last unit.
    tail = "! End of the generated source.\n!\n".encode("latin-1")
    emit(tail)
    pieces[-1][0] += len(tail)

    sink.write(b"".join(pending))
    if options.output:
        sink.close()
    else:
        sink.flush()
    if options.pieces:
        with open(options.pieces, "w") as handle:
            for length, name in pieces:
                handle.write("%d\t%s\n" % (length, name))
    distinct = 1 if options.single_unit else len(free.distinct)
    print("bytes %d lines %d units %d distinct-names %d" % (written, lines, len(pieces), distinct),
          file=sys.stderr)


if __name__ == "__main__":
    main()
