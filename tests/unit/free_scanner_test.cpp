// The free-form scanner: which units a source holds, where their files begin
// and which of them lost their END, however the bytes are cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "free_scan_events.hpp"

namespace {

using freescan::Scan;
using freescan::scan;

// Compares the scanner's events with tables of small sources, each row giving a source and the
// lines it must produce. One table feeds two tests: the first checks the events themselves, the
// second that they stay the same for other piece sizes and without the fast paths. Further tests
// cover how far the scanner commits after each line, single statements, very long names and
// statements, agreement of the fast and byte paths at every block offset, and the keyword lookup
// on its own. Apart from the keyword lookup, which calls its functions directly, they record
// events through the Recorder and mostly through scan().
struct Case {
  const char* what;
  std::string source;
  std::vector<std::string> events;
};

// Shared by the two tests that follow, so a new row is checked for its events and for every way of
// cutting its bytes at once. The table is built on the first call and the reference stays valid
// until the program ends.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"keywords as variable names",
       "program p\n"
       "  integer :: function, subroutine, end, module\n"
       "  function = 1\n"
       "  end = 3\n"
       "  subroutine = 2\n"
       "  module = 4\n"
       "  call end(1)\n"
       "  if (end > 0) end = 0\n"
       "end program p\n",
       {"1/1 program p"}},
      {"end block against end block data",
       "block data bd\n"
       "  common /c/ x\n"
       "end block data bd\n"
       "subroutine s\n"
       "  block\n"
       "  end block\n"
       "  end type\n"
       "  end if\n"
       "end subroutine s\n"
       "blockdata\n"
       "endblockdata\n",
       {"1/1 blockdata bd", "4/4 subroutine s", "10/10 blockdata"}},
      {"END written as one word",
       "subroutine a\n"
       "endsubroutine\n"
       "function b(x)\n"
       "endfunction b\n"
       "module c\n"
       "endmodule\n",
       {"1/1 subroutine a", "3/3 function b", "5/5 module c"}},
      {"module procedure lists against a separate module procedure",
       "module m\n"
       "  interface g\n"
       "    module procedure p1\n"
       "    module procedure p2, p3\n"
       "  end interface g\n"
       "contains\n"
       "  subroutine p1\n"
       "  end subroutine\n"
       "end module m\n"
       "submodule (m) sm\n"
       "contains\n"
       "  module procedure q\n"
       "  end procedure q\n"
       "end submodule sm\n"
       "program after\n"
       "end\n",
       {"1/1 module m", "10/10 submodule sm", "15/15 program after"}},
      {"interface bodies and operators inside a module",
       "module m\n"
       "  abstract interface\n"
       "    function f(x) result(y)\n"
       "      real :: x, y\n"
       "    end function\n"
       "  end interface\n"
       "  interface operator(+)\n"
       "    module procedure add\n"
       "  end interface\n"
       "  interface\n"
       "    module subroutine body(x)\n"
       "    end subroutine\n"
       "  endinterface\n"
       "contains\n"
       "  function add(a, b)\n"
       "  end function\n"
       "end module\n"
       "subroutine next\n"
       "end\n",
       {"1/1 module m", "18/18 subroutine next"}},
      {"typed and prefixed functions with RESULT and BIND",
       "pure integer(kind=4) function f1(x) result(r)\n"
       "end function\n"
       "recursive real*8 function f2(n) bind(c, name=\"f2\") result(y)\n"
       "end\n"
       "elemental character(len=*) function f3(s)\n"
       "end\n"
       "double precision function f4()\n"
       "end\n"
       "type(point) function f5(a) result (b) bind(c)\n"
       "end\n"
       "module recursive subroutine s1(x) bind(c)\n"
       "end\n"
       "integer function f6(x) result(a) result(b)\n"
       "end\n",
       {"1/1 function f1", "3/3 function f2", "5/5 function f3", "7/7 function f4", "9/9 function f5",
        "11/11 subroutine s1", "13/13 main"}},
      {"headers continued over comment and directive lines",
       "subroutine long_name( a, &\n"
       "   ! a comment\n"
       "#define X 1\n"
       "     & b, &\n"
       "\n"
       "     c )\n"
       "end subroutine\n"
       "sub&\n"
       "! between the halves of a keyword\n"
       "&routine split_kw\n"
       "end\n",
       {"1/1 subroutine long_name", "8/8 subroutine split_kw"}},
      {"blanks after a continuing & before the line end or a comment",
       "sub& \n"
       "&routine a\n"
       "end\n"
       "subroutine b\n"
       "  call x\n"
       "en&\t! the rest of the END\n"
       "&d subroutine\n"
       "subroutine c\n"
       "end\n",
       {"1/1 subroutine a", "4/4 subroutine b", "8/8 subroutine c"}},
      {"quotes holding !, & and ;, doubled quotes",
       "program q\n"
       "  print *, 'it''s ! not; a & comment'\n"
       "  print *, \"say \"\"end\"\" ; subroutine x\"\n"
       "  x = 'a'; y = \"b\" ! end\n"
       "end program q ! end\n"
       "subroutine after\n"
       "end\n",
       {"1/1 program q", "6/6 subroutine after"}},
      {"continued character constants",
       "program c\n"
       "  s = 'abc &\n"
       "     &def; end &\n"
       "       ghi; end'\n"
       "  t = \"x &\n"
       "! a comment line between\n"
       "  &end\"\n"
       "end\n"
       "subroutine z\n"
       "end\n",
       {"1/1 program c", "9/9 subroutine z"}},
      {"an & inside a constant that a doubled quote follows continues nothing",
       "program d\n"
       "  x = 'a& ''\n"
       "end\n"
       "subroutine s\n"
       "end\n",
       {"1/1 program d", "4/4 subroutine s"}},
      {"CRLF line ends, also on a last line without LF",
       "subroutine a\r\n"
       "end\r\n"
       "function f(x) &\r\n"
       " result(y)\r\n"
       "end function f\r\n"
       "module m\r\n"
       "end\r",
       {"1/1 subroutine a", "3/3 function f", "6/6 module m"}},
      {"a CR inside a line is no line end", "subroutine a\rb\nend\n", {"1/1 main"}},
      {"twenty units begun on one END line, each reported",
       "x = 1\nend; subroutine a1; end; subroutine a2; end; subroutine a3; end; subroutine a4; end; "
       "subroutine a5; end; subroutine a6; end; subroutine a7; end; subroutine a8; end; subroutine a9; end; "
       "subroutine a10; end; subroutine a11; end; subroutine a12; end; subroutine a13; end; subroutine a14; end; "
       "subroutine a15; end; subroutine a16; end; subroutine a17; end; subroutine a18; end; subroutine a19; end; "
       "subroutine a20\nend\n",
       {"1/1 main", "3/2 subroutine a1", "3/2 subroutine a2", "3/2 subroutine a3", "3/2 subroutine a4",
        "3/2 subroutine a5", "3/2 subroutine a6", "3/2 subroutine a7", "3/2 subroutine a8", "3/2 subroutine a9",
        "3/2 subroutine a10", "3/2 subroutine a11", "3/2 subroutine a12", "3/2 subroutine a13",
        "3/2 subroutine a14", "3/2 subroutine a15", "3/2 subroutine a16", "3/2 subroutine a17",
        "3/2 subroutine a18", "3/2 subroutine a19", "3/2 subroutine a20"}},
      {"a byte order mark at the start, and only there, is passed over",
       "\xEF\xBB\xBFmodule m\nend module m\n\xEF\xBB\xBFmodule n\nend\n", {"1/1 module m", "3/3 main"}},
      {"the start of a mark is a byte like another", "\xEF\xBBmodule m\nend\n", {"1/1 main"}},
      {"page breaks before a line's first character are blanks",
       "subroutine a\nend\n\f\n\f \fsubroutine b\nend\n", {"1/1 subroutine a", "3/4 subroutine b"}},
      {"missing END at the end of the source", "subroutine a\n  x = 1\n", {"1/1 subroutine a", "missing a at end"}},
      {"PROGRAM inside an unclosed unit",
       "subroutine a\n"
       "  x = 1\n"
       "! about p\n"
       "program p\n"
       "end program p\n",
       {"1/1 subroutine a", "missing a", "4/4 program p"}},
      {"MODULE inside an unclosed module",
       "module m1\n"
       "contains\n"
       "  subroutine s\n"
       "module m2\n"
       "end module m2\n",
       {"1/1 module m1", "missing m1", "4/4 module m2"}},
      {"a unit wrapped in #ifdef, the first one",
       "! lead\n"
       "#ifdef HAVE_X\n"
       "subroutine x\n"
       "end subroutine x\n"
       "#endif\n"
       "! between\n"
       "subroutine y\n"
       "end\n",
       {"1/3 subroutine x", "6/7 subroutine y"}},
      {"a unit wrapped in #ifdef, a later one",
       "subroutine a\n"
       "end\n"
       "! doc for b\n"
       "#ifdef B\n"
       "subroutine b\n"
       "end\n"
       "#endif\n"
       "subroutine c\n"
       "end\n",
       {"1/1 subroutine a", "3/5 subroutine b", "8/8 subroutine c"}},
      {"an #ifdef around two units stays with the first and the second",
       "#ifdef BOTH\n"
       "subroutine a\n"
       "end\n"
       "subroutine b\n"
       "end\n"
       "#endif\n",
       {"1/2 subroutine a", "4/4 subroutine b"}},
      {"alternative headers under #else and an #if 0 branch",
       "#ifdef USE_A\n"
       "subroutine alt(a)\n"
       "#else\n"
       "subroutine alt(a, b)\n"
       "#endif\n"
       "  x = 1\n"
       "end subroutine alt\n"
       "#if 0\n"
       "subroutine dead\n"
       "end\n"
       "#elif defined(X)\n"
       "subroutine live\n"
       "end\n"
       "#else\n"
       "subroutine other\n"
       "end\n"
       "#endif\n",
       {"1/2 subroutine alt", "8/12 subroutine live"}},
      {"#if 0 then #else",
       "#if 0\n"
       "module gone\n"
       "#else\n"
       "module kept\n"
       "#endif\n"
       "end module\n",
       {"1/4 module kept"}},
      {"a directive continued with a backslash",
       "#define LONG \\\n"
       "  subroutine hidden\n"
       "subroutine shown\n"
       "end\n",
       {"1/3 subroutine shown"}},
      {"end; subroutine b on one line",
       "subroutine a; end; subroutine b\n"
       "  x = 1\n"
       "end subroutine b\n",
       {"1/1 subroutine a", "2/1 subroutine b"}},
      {"a source with no unit",
       "! only comments\n"
       "\n"
       "#define X\n"
       "   \t\n"
       "include 'x.inc'\n",
       {}},
      {"labels",
       "100 program lab\n"
       "10 continue\n"
       "  20 end program\n"
       "123456 subroutine s\n"
       "end\n",
       {"1/1 program lab", "4/4 main"}},
      {"INCLUDE lines",
       "include 'common.inc'\n"
       "subroutine s\n"
       "  include \"inner.inc\"\n"
       "end\n"
       "include 'between.inc' ! held\n"
       "subroutine t\n"
       "end\n"
       "include 'a'; x = 1\n"
       "end\n",
       {"1/2 subroutine s", "5/6 subroutine t", "8/8 main"}},
      {"a labelled INCLUDE line is a statement",
       "module a\n"
       "end\n"
       "10 include 'x.inc'\n"
       "module b\n"
       "end\n",
       {"1/1 module a", "3/3 main", "missing (nameless)", "4/4 module b"}},
      {"a main program without PROGRAM",
       "! header comment\n"
       "  x = 1\n"
       "  print *, x\n"
       "end\n"
       "subroutine s\n"
       "end\n"
       "end\n",
       {"1/2 main", "5/5 subroutine s", "7/7 main"}},
      {"lines held after the last END stay out of the events",
       "module m\n"
       "end module m\n"
       "! trailing\n"
       "\n",
       {"1/1 module m"}},
      {"conditional directives continued with a backslash",
       "subroutine a\n"
       "end\n"
       "#ifdef X\n"
       "#else\n"
       "#endif \\\n"
       "  junk\n"
       "subroutine c\n"
       "end\n"
       "#if \\\r\n"
       " 0\n"
       "subroutine old\n"
       "end\n"
       "#end\\\n"
       "if\n"
       "subroutine d\n"
       "end\n",
       {"1/1 subroutine a", "3/7 subroutine c", "9/15 subroutine d"}},
      {"a line of nothing but the & that continues a statement is its first line",
       "program p\n"
       "  x = 1\n"
       "  &\r\n"
       "! between\n"
       "   & module m\n"
       "end\n"
       "subroutine s; x = 1\n"
       "&\n"
       "  module t\n"
       "end\n",
       {"1/1 program p", "missing p", "3/3 module m", "7/7 subroutine s", "missing s", "8/8 module t"}},
      {"an interface block in a main program without PROGRAM",
       "interface\n"
       "  subroutine s\n"
       "  end subroutine\n"
       "end interface\n"
       "call s\n"
       "end\n"
       "module m\n"
       "end\n",
       {"1/1 main", "7/7 module m"}},
  };
  return all;
}

TEST(FreeScanner, Cases) {
  for (const Case& c : cases()) {
    Scan run = scan(c.source);
    EXPECT_EQ(run.events, c.events) << c.what;
    // Checked beside the table because the events show only line numbers; this ties them to byte
    // offsets and checks the committed offsets as well.
    freescan::expect_consistent(c.source, run);
  }
}

TEST(FreeScanner, SameEventsHoweverTheBytesAreCut) {
  for (const Case& c : cases()) {
    // The whole-source run is the reference here. Whether its events are right is the business of
    // the Cases test, so a wrong table entry fails there and not in this one.
    Scan whole = scan(c.source);
    // One byte per feed puts a cut between every two bytes, so no lookahead within a single piece
    // can help: CR and LF, the two halves of a doubled quote and the letters of a keyword all
    // arrive apart.
    Scan bytes = scan(c.source, 1);
    EXPECT_EQ(bytes.events, whole.events) << c.what << ", byte by byte";
    freescan::expect_consistent(c.source, bytes);
    Scan slow = scan(c.source, 0, 1, false);
    EXPECT_EQ(slow.events, whole.events) << c.what << ", without the fast paths";
    // Both runs have two entries, one after the single feed and one after finish, so the lists can
    // be compared directly. The cut runs below have an entry for each piece and get the
    // consistency check instead.
    EXPECT_EQ(slow.committed, whole.committed) << c.what << ", without the fast paths";
    // Pieces of 1 to 7 bytes, cut differently for each seed. The generator starts from the seed
    // alone, so the seed in a failure message is enough to repeat the same cuts.
    for (unsigned seed = 1; seed <= 20; ++seed) {
      Scan pieces = scan(c.source, 7, seed);
      EXPECT_EQ(pieces.events, whole.events) << c.what << ", pieces of seed " << seed;
      freescan::expect_consistent(c.source, pieces);
    }
  }
}

// A source given line by line, with one expected number for each line. The two lists must have the
// same length, since the whole vectors are compared.
struct CommittedCase {
  const char* what;
  std::vector<std::string> lines;
  // After each line is fed: how many lines lie wholly below committed().
  std::vector<int> committed_lines;
};

// committed() line by line: through a line once nothing in it can still
// belong elsewhere, never into lines held for the next unit.
TEST(FreeScanner, CommittedLineByLine) {
  // In the third case the count stops at 3 after "! held", because that comment might still belong
  // to the next unit. The #endif then closes the group around b and takes the comment with it, so
  // the count jumps to 5. In the second case "! about p" is committed at once, giving 2, because
  // module m is still open and the line lies inside it.
  const std::vector<CommittedCase> cases = {
      {"statements in progress hold back their first line",
       {"! lead\n", "subroutine a(x, &\n", "  y)\n", "  z = 1\n", "  call f( &\n", "! inside\n", "  1)\n",
        "end\n", "! held\n", "subroutine b\n", "end\n"},
       {0, 0, 3, 4, 4, 4, 7, 8, 8, 10, 11}},
      {"a unit that lost its END keeps the lines before the next header",
       {"module m\n", "! about p\n", "program &\n", "  p\n", "end\n"},
       {1, 2, 2, 4, 5}},
      {"the #endif of a wrapped unit goes with it",
       {"#ifdef X\n", "subroutine b\n", "end\n", "! held\n", "#endif\n", "! next\n", "subroutine c\n", "end\n"},
       {0, 2, 3, 3, 5, 5, 7, 8}},
      {"a unit that begins on the line of an END", {"subroutine a; end; subroutine b\n", "end\n"}, {1, 2}},
  };
  for (const CommittedCase& c : cases) {
    // Driven by hand instead of through scan(), which can't cut at line ends. The recorder keeps
    // references to the scanner and to the run, so both are declared before it and outlive it.
    splitter::free_form::Scanner scanner;
    Scan run;
    freescan::Recorder recorder(scanner, run);
    std::string source;
    std::vector<int> seen;
    for (const std::string& line : c.lines) {
      scanner.feed(line.data(), line.size(), recorder);
      source += line;
      // Rebuilt after each feed from the text so far, so that the end of the newest line is among
      // the starts and a fully committed source can be counted.
      std::vector<std::uint64_t> starts = freescan::line_starts(source);
      // Turns the offset into a number of lines by counting the line starts below it. After
      // "module m\n", which is 9 bytes, the starts are 0 and 9; a committed offset of 9 gives 1,
      // and an offset of 0 gives 0.
      seen.push_back(static_cast<int>(std::lower_bound(starts.begin(), starts.end(), scanner.committed()) - starts.begin()));
    }
    // finish() is not called, so the last number shows what feeding alone commits once the final
    // END line is in.
    EXPECT_EQ(seen, c.committed_lines) << c.what;
  }
}

struct Form {
  std::string statement;
  std::string first_event;  // "kind name" of the unit the statement begins
};

// One statement alone in a source: the unit it begins tells its form.
TEST(FreeScanner, StatementForms) {
  // "main" is the answer for a statement that is not a header, because any other statement outside
  // a unit begins a main program. Many rows come in pairs around one rule: a label of five digits
  // is accepted and one of six is not; a function needs its parentheses while a subroutine
  // doesn't; one RESULT is allowed and two are not; "doubleprecision" may be run together but
  // "purefunction" may not.
  const std::vector<Form> forms = {
      {"subroutine s", "subroutine s"},
      {"SUBROUTINE Mixed_Case(a, b)", "subroutine mixed_case"},
      {"subroutine\tt", "subroutine t"},
      {"subroutine s(a) bind(c, name='s_')", "subroutine s"},
      {"subroutine s bind(c)", "main"},
      {"subroutine", "main"},
      {"sub routine s", "main"},
      {"function f", "main"},
      {"function = 1", "main"},
      {"function f(x)", "function f"},
      {"function f(x)result(r)", "function f"},
      {"function f(x) bind(c) result(r)", "function f"},
      {"function f(x) result(r) result(q)", "main"},
      {"function f(x) result(a b)", "main"},
      {"integer*8 function f(x)", "function f"},
      {"character*(*) function f(x)", "function f"},
      {"character * 10 function f(x)", "function f"},
      {"double complex function z(x)", "function z"},
      {"doubleprecision function d(x)", "function d"},
      {"class(shape) function area(s)", "function area"},
      {"integer(8)function g(x)", "function g"},
      {"real function(10)", "main"},
      {"real :: function(10)", "main"},
      {"pure elemental impure non_recursive simple module function h()", "function h"},
      {"recursive pure subroutine r", "subroutine r"},
      {"purefunction p()", "main"},
      {"type point", "main"},
      {"type(point) :: p", "main"},
      {"program p", "program p"},
      {"program", "main"},
      {"program p(input)", "main"},
      {"module m", "module m"},
      {"module procedure", "main"},
      {"module procedure p", "main"},
      {"submodule (parent) child", "submodule child"},
      {"submodule(p:a) c", "submodule c"},
      {"submodule ( p : a ) c", "submodule c"},
      {"submodule (p:) c", "main"},
      {"block data", "blockdata"},
      {"block data bd", "blockdata bd"},
      {"BlockData BD", "blockdata bd"},
      {"block", "main"},
      {"end", "main"},
      {"interface", "main"},
      {"99999 subroutine s", "subroutine s"},
      {"123456 subroutine s", "main"},
      {"module subroutine s", "subroutine s"},
  };
  for (const Form& form : forms) {
    Scan run = scan(form.statement + "\n");
    // A fatal check, since front() on an empty vector is undefined.
    ASSERT_FALSE(run.events.empty()) << form.statement;
    // Only the first event counts. The source has no END after the statement, so a header is
    // followed by a "missing ... at end" event that says nothing about its form.
    std::string first = run.events.front();
    // Cuts off the line numbers up to the first blank: "1/1 subroutine s" leaves "subroutine s".
    EXPECT_EQ(first.substr(first.find(' ') + 1), form.first_event) << form.statement;
  }
}

TEST(FreeScanner, LongNameReportedByLength) {
  std::string name(300, 'a');
  // The last letter differs from the rest, so a kept name taken from the end of the name and not
  // from its beginning would show.
  name[299] = 'Z';
  Scan run = scan("subroutine " + name + "\nend\n");
  ASSERT_EQ(run.units.size(), 1u);
  // name_length goes beyond KEPT_NAME to tell that the name was cut, so code that copies the name
  // must limit the length first, as kept_name does. How far beyond is not fixed here.
  EXPECT_GT(run.units[0].name_length, splitter::free_form::KEPT_NAME);
  EXPECT_EQ(freescan::kept_name(run.units[0]), std::string(splitter::free_form::KEPT_NAME, 'a'));
}

// A name of any length is still a name: the header it stands in, and the
// END, the procedure inside a module or the group it stands in, keep their
// forms however long it is.
TEST(FreeScanner, NamesOfAnyLength) {
  // 255 and 256 lie on the two sides of what eight bits can count, and 70000 and 200000 are past
  // the 65535 of sixteen bits, so a length that wrapped round would change the outcome.
  for (std::size_t length : {255u, 256u, 700u, 70000u, 200000u}) {
    const std::string n(length, 'n');
    const std::string source = "module m\ncontains\n  subroutine " + n + "(x)\n  end subroutine " + n +
                               "\n  subroutine c\n  end subroutine c\nend module m\n"
                               "function f() result(" + n + ")\nend\n"
                               "submodule (" + n + ":" + n + ") t\nend\n"
                               "module i\n  interface " + n + "\n  end interface " + n + "\nend\n"
                               "program " + n + "\nend program " + n + "\n";
    Scan run = scan(source);
    // Fatal because the lines below index the events. Exactly five also means that no unit was
    // reported as missing its END.
    ASSERT_EQ(run.events.size(), 5u) << length;
    EXPECT_EQ(run.events[0], "1/1 module m") << length;
    EXPECT_EQ(run.events[1], "8/8 function f") << length;
    EXPECT_EQ(run.events[2], "10/10 submodule t") << length;
    EXPECT_EQ(run.events[3], "12/12 module i") << length;
    // Only the first 14 characters, "16/16 program ", are compared, because what follows is the
    // name cut to KEPT_NAME and not the full one.
    EXPECT_EQ(run.events[4].substr(0, 14), "16/16 program ") << length;
    freescan::expect_consistent(source, run);
    EXPECT_EQ(scan(source, 1).events, run.events) << length << ", byte by byte";
    EXPECT_EQ(scan(source, 7, 3).events, run.events) << length << ", in pieces";
    EXPECT_EQ(scan(source, 0, 1, false).events, run.events) << length << ", without the fast paths";
  }
}

TEST(FreeScanner, LongStatementsAndGroupsStayBounded) {
  // An argument list longer than what is kept of a group still makes a
  // header, and so does a RESULT name longer than what is kept of a word.
  std::string arguments;
  for (int i = 0; i < 2000; ++i) {
    arguments += 'a';
    arguments += std::to_string(i);
    arguments += ", &\n  ";
  }
  std::string source = "subroutine s(" + arguments + "z)\nend\n";
  source += "function f(" + arguments + "z) result(r)\nend\n";
  source += "function g(x) result(" + std::string(1000, 'r') + ")\nend\n";
  EXPECT_EQ(scan(source).events,
            (std::vector<std::string>{"1/1 subroutine s", "2003/2003 function f", "4005/4005 function g"}));

  // An ordinary statement of a megabyte on one line, then a header.
  std::string huge = "x = " + std::string(1 << 20, '1') + "\nend\nmodule m\nend\n";
  EXPECT_EQ(scan(huge).events, (std::vector<std::string>{"1/1 main", "3/3 module m"}));
}

}  // namespace

namespace {

// Lines the fast path must read as the byte path does, wherever they fall
// against the 16-, 32- and 64-byte steps of the searches and against the
// ends of the pieces: each is put inside a unit after a comment line of
// every length from 1 to 64 bytes, and a header follows, whose line shows
// whether the line count and the state came through.
struct Stretch {
  const char* what;
  // Must end with a line end, leave no statement, constant or directive group open and begin no
  // unit. The test puts these lines inside a subroutine and expects just that subroutine and the
  // next one.
  std::string lines;
};

const std::vector<Stretch>& stretches() {
  // The long rows are sized against a 64-byte block: 40 + 2 + 40 bytes inside one constant, and a
  // word of 130 bytes, more than two blocks. In the rows with page breaks, an `end` stands under
  // #if 0 and another continues an assignment. Taking either for a real END would close the
  // subroutine early, and the END that follows would then begin a main program, a third event.
  static const std::vector<Stretch> all = {
      {"doubled quotes, `!` and `;` inside", "  x = 'it''s ! no comment; ' ; y = \"a\"\"b\"\n"},
      {"`&` inside a constant, continued", "  s = 'abc&\n  &def' // \"g & h\"\n"},
      {"a continued call", "  call f(a, &\n     b) ; z = 1\n"},
      {"CR LF line ends", "  x = 1\r\n! comment\r\n\r\n  end do\r\n  y = 'q'\r\n"},
      {"tabs", "\tx = 1\n  real\tfunction_value\n\t! tab comment\n"},
      {"words longer than sixteen bytes",
       "  averyveryverylongname_of_more_than_sixteen = 3\n  integer ( kind = 4 ) abcdefghijklmnopqrstuvwxyz\n"},
      {"keywords before an ordinary word",
       "  real ( kind = 8 ) alpha\n  real*8 x\n  character ( len = * ), parameter :: s = 'x'\n  end if\n"},
      {"a trailing comment with markers", "  x = 1 ! trailing & ; ' \"\n"},
      {"a lone CR and a group with a constant", "  x = 1\r + 2\n  real ( kind = ')' ) b\n"},
      {"two statements on a line", "  x = 1 ; y = 2\n"},
      {"continuation over comment and blank lines", "  x = a + &  ! why\n\n  ! note\n \r\n     & b + &\r\n  c\n"},
      {"a directive among continuation lines", "  call f(x, &\n#ifdef A\n  y)\n#endif\n  z = 2\n"},
      {"an `&` that continues nothing", "  x = a & b\n  y = c &d\n"},
      {"a character constant longer than a block",
       "  s = '" + std::string(40, 'a') + "''" + std::string(40, 'b') + "' // \"" + std::string(70, 'c') + "\"\n"},
      {"a continued statement longer than two blocks", "  y = " + std::string(130, 'a') + " + &\n  &b\n"},
      {"a quote in a long trailing comment", "  x = 1 ! it's " + std::string(60, '-') + " \"\n"},
      {"carriage returns in a constant and a group", "  s = 'a\rb'\n  real ( kind\r= 8 ) x\n"},
      {"a continued constant", "  s = 'abc &\n     &def'\n"},
      {"page breaks before directives under a branch not read",
       "#ifdef X\n  y = 1\n#else\n  z = 2\n\f#endif\n \f #if 0\n  end\n\f\f#endif\n"},
      {"page breaks among continuation lines", "  x = a + &\n\f\n  \f b\n  y = 1 &\n \f\f \n  end\n"},
  };
  return all;
}

}  // namespace

// The byte-by-byte state machine gives the reference, and the fast path must match it for each
// stretch at each offset, both in one piece and in several.
TEST(FreeScanner, FastPathAgreesAcrossBlockAndPieceEnds) {
  for (const Stretch& stretch : stretches()) {
    for (std::size_t shift = 1; shift <= 64; ++shift) {
      // The first line takes 13 bytes and the comment line `shift` + 1, so the stretch begins at
      // offsets 15 to 78. Those are 64 offsets in a row, which puts it once at every position
      // within a 64-byte block. The 72-byte comment after it keeps a long run of plain bytes
      // between the stretch and the END.
      std::string source = "subroutine s\n!" + std::string(shift - 1, '-') + "\n" + stretch.lines +
                           "! " + std::string(70, '=') + "\nend\nsubroutine t\nend\n";
      Scan slow = scan(source, 0, 1, false);
      // Checked on the reference first: if the slow run didn't see exactly the two subroutines,
      // agreement with it would prove little. It stops the test, as every later comparison relies
      // on these events.
      ASSERT_EQ(slow.events.size(), 2u) << stretch.what << ", shift " << shift;
      Scan whole = scan(source);
      EXPECT_EQ(whole.events, slow.events) << stretch.what << ", shift " << shift;
      EXPECT_EQ(whole.committed, slow.committed) << stretch.what << ", shift " << shift;
      freescan::expect_consistent(source, whole);
      // 1 feeds single bytes, while 17 and 70 allow random pieces just over 16 and 64 bytes, so
      // cuts fall both inside and beyond the steps of the searches. `shift` serves as the seed,
      // which varies the cuts from one offset to the next and still repeats them on every run.
      for (std::size_t piece : {std::size_t{1}, std::size_t{17}, std::size_t{70}}) {
        Scan pieces = scan(source, piece, static_cast<unsigned>(shift));
        EXPECT_EQ(pieces.events, slow.events) << stretch.what << ", shift " << shift << ", pieces up to " << piece;
        freescan::expect_consistent(source, pieces);
      }
    }
  }
}

namespace {

using splitter::free_form::StatementText;

// The keyword test of a word as it stands in the source: each case in
// lower case, in capitals and in mixed case, with bytes after the word that
// must not count; the words around each keyword (one byte short or long, a
// digit or `_` in place of a letter) are OTHER.
TEST(FreeScanner, KeywordWordsReadWhereTheyStand) {
  struct Word {
    std::string text;
    StatementText::WordClass kind;
  };
  // "interface" is matched as a beginning: whatever is joined to it, as in interfaceabc_1, keeps
  // the class, while "interfac" is OTHER. The other keywords must match in full, so "subroutine_"
  // and "ends" are OTHER. In non_recursive the underscore must be exactly that; neither a digit
  // nor a letter may stand in its place.
  const std::vector<Word> words = {
      {"end", StatementText::KEYWORD},           {"real", StatementText::KEYWORD},
      {"data", StatementText::TAKES_NAME},       {"module", StatementText::TAKES_NAME},
      {"result", StatementText::KEYWORD},        {"integer", StatementText::KEYWORD},
      {"function", StatementText::TAKES_NAME},   {"character", StatementText::KEYWORD},
      {"subroutine", StatementText::TAKES_NAME}, {"endfunction", StatementText::TAKES_NAME},
      {"endblockdata", StatementText::TAKES_NAME}, {"non_recursive", StatementText::KEYWORD},
      {"doubleprecision", StatementText::KEYWORD}, {"interface", StatementText::TAKES_NAME},
      {"interfaceabc_1", StatementText::TAKES_NAME}, {"endinterfacexyz", StatementText::TAKES_NAME},
      {"interfacewithalongname", StatementText::TAKES_NAME}, {"en", StatementText::OTHER},
      {"ends", StatementText::OTHER},            {"rea1", StatementText::OTHER},
      {"non1recursive", StatementText::OTHER},   {"nonXrecursive", StatementText::OTHER},
      {"return", StatementText::OTHER},          {"doubleprecisions", StatementText::OTHER},
      {"interfac", StatementText::OTHER},        {"endinterfac", StatementText::OTHER},
      {"x", StatementText::OTHER},               {"subroutine_", StatementText::OTHER},
  };
  for (const Word& word : words) {
    std::string upper = word.text;
    std::string mixed = word.text;
    // Only lower-case letters are changed, so digits and underscores stay as they are. Capitals go
    // to the even positions of `mixed`: "end" gives "END" and "EnD".
    for (std::size_t i = 0; i < upper.size(); ++i) {
      if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
      if (i % 2 == 0) mixed[i] = upper[i];
    }
    for (const std::string& form : {word.text, upper, mixed}) {
      // The word is followed directly by more letters, "endend(" for example, so only the length
      // passed in marks where it stops. The 23 bytes added also keep a read that runs a little
      // past the word inside the string.
      std::string source = form + "end(;x'" + std::string(16, 'e');
      // Starts as true so that the call has to clear it for every word other than "result";
      // leaving it untouched would fail the check below.
      bool result = true;
      EXPECT_EQ(StatementText::source_keyword_class(source.data(), form.size(), &result), word.kind) << form;
      EXPECT_EQ(result, word.text == "result") << form;
      // class_of is given the word in the table's spelling, again with letters right behind it,
      // and must put it in the same class as the lookup that reads the source's own capitals. The
      // two functions have to be changed together.
      std::string folded = word.text + std::string(16, 'z');
      EXPECT_EQ(StatementText::class_of(folded.data(), word.text.size()), word.kind) << word.text;
    }
  }
}

}  // namespace
