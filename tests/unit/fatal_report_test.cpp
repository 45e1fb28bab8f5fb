// The fatal report: its first line for every kind of error code, the state
// lines drawn from the operation state, the guard against a second report, and
// the ending that follows it. Each case runs in a child process, since the
// report never returns.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layer.hpp"
#include "recordio.hpp"

namespace {

using recordio::g_layer;

// Exactly this text on standard error, byte for byte.
testing::Matcher<const std::string&> exactly(const std::string& text) { return testing::Eq(text); }

// One recorded operation to force into the layer before a report. The tables fill it by position,
// so a field added or moved here shifts the values of every case. The defaults name no unit, no
// format and the second word of each pair: writing, direct, unformatted, internal.
struct InjectedState {
  int unit = -1;                // -1: no current unit
  const char* name = nullptr;   // the unit's connected name; nullptr: unnamed
  const char* connect_name = nullptr;  // a Connect in progress, shown instead
  const char* format = nullptr;
  int format_length = 0;
  bool reading = false;
  bool sequential = false;
  bool formatted = false;
  bool external = false;
};

// Writes the state straight into the global layer, with no record operation run, so a case can
// hold combinations that need not come up together in a run.
void inject(const InjectedState& s) {
  recordio::OperationState& op = g_layer.op;
  op.current_unit = s.unit;
  op.format = s.format;
  op.format_length = s.format_length;
  op.reading = s.reading;
  op.sequential = s.sequential;
  op.formatted = s.formatted;
  op.external = s.external;
  // The pointer decides, not the text: an empty name still counts as a connect in progress and is
  // shown as "unit 10 named " with nothing after it.
  op.connect_name_shown = s.connect_name != nullptr;
  if (s.connect_name != nullptr) std::strcpy(op.connect_name, s.connect_name);
  // Only units without a stream get a name here: the ending closes every
  // named unit's stream, and units 0, 5 and 6 hold the standard streams.
  if (s.unit >= 0 && s.name != nullptr) {
    // The text goes into the layer's own table first, and the unit then points at that entry
    // rather than at the case's string.
    std::strcpy(g_layer.names[s.unit], s.name);
    g_layer.units[s.unit].name = g_layer.names[s.unit];
  }
}

// Body of the child process for the table tests. The layer is started first because a report
// without the started mark leaves out the state lines these tests compare.
[[noreturn]] void report_from(const InjectedState& state, int code, const char* context) {
  recordio::layer_start();
  inject(state);
  recordio::fatal_report(code, context);
}

// The state of a failed line write to abc.f, used where only the first line
// is under test.
const InjectedState WRITING_ABC{11, "abc.f", nullptr, "(a)", 3, false, true, true, true};
// Must stay in step with WRITING_ABC: unit 11 and its name give the first line, the three bytes of
// "(a)" the second, and the flags false, true, true, true the words of the third.
const std::string WRITING_ABC_LINES =
    "apparent state: unit 11 named abc.f\n"
    "last format: (a)\n"
    "lately writing sequential formatted external IO\n";

struct FirstLineCase {
  int code;
  const char* context;
  std::string first_line;
};

TEST(FatalReportDeathTest, FirstLineFollowsTheCodeRange) {
  // This style runs the test binary anew for each child, so the layer is as a new process has it.
  // The child goes through the test body again up to its own statement, so the cases must come out
  // the same each time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The codes sit at the edges of the ranges: -1 is end of file, while -2 and 133 fall just
  // outside and are illegal. 0 and 99 take the system's text, and the codes from 107 to 132 have
  // texts of their own. The context is only a prefix, as the two cases of 113 show.
  const std::vector<FirstLineCase> cases = {
      {-1, "list in", "list in: end of file\n"},
      {-2, "open", "open: illegal error number -2\n"},
      {133, "open", "open: illegal error number 133\n"},
      {INT_MIN, "x", "x: illegal error number " + std::to_string(INT_MIN) + "\n"},
      {ENOENT, "open", std::string("open: ") + std::strerror(ENOENT) + "\n"},
      {EACCES, "write", std::string("write: ") + std::strerror(EACCES) + "\n"},
      {0, "read", std::string("read: ") + std::strerror(0) + "\n"},
      // The top of the system range is still a system error number.
      {99, "read", std::string("read: ") + std::strerror(99) + "\n"},
      {107, "open", "open: null file name\n"},
      {108, "open", "open: can't stat file\n"},
      {111, "endfile", "endfile: truncation failed in endfile\n"},
      {113, "no space", "no space: out of free space\n"},
      {113, "realloc failure", "realloc failure: out of free space\n"},
      {127, "write start", "write start: can't write file\n"},
      {130, "open", "open: output file is a FIFO\n"},
      {131, "I/O recursion", "I/O recursion: I/O started while already doing I/O\n"},
      {132, "open", "open: output file is the source file\n"},
  };
  for (const FirstLineCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EXIT(report_from(WRITING_ABC, c.code, c.context), testing::ExitedWithCode(1),
                exactly(c.first_line + WRITING_ABC_LINES));
  }
}

// The label goes to the trace only; the lines are all that must follow the first line of the
// report.
struct StateCase {
  const char* what;
  InjectedState state;
  std::string lines;
};

TEST(FatalReportDeathTest, StateLinesShowTheRecordedOperation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The unit line and the last line are drawn independently: with unit -1 and the external flag
  // set, the mixed case expects "internal I/O" above "external IO". A format is cut at its
  // recorded length, so "(a)junk" with length 3 shows as "(a)".
  const std::vector<StateCase> cases = {
      {"named unit with a format",
       WRITING_ABC,
       WRITING_ABC_LINES},
      {"unnamed unit",
       {5, nullptr, nullptr, "list io", 7, true, false, true, true},
       "apparent state: unit 5 (unnamed)\nlast format: list io\n"
       "lately reading direct formatted external IO\n"},
      {"no current unit",
       {-1, nullptr, nullptr, "(a,i5.5)", 8, false, true, true, false},
       "apparent state: internal I/O\nlast format: (a,i5.5)\n"
       "lately writing sequential formatted internal IO\n"},
      {"no format recorded",
       {10, nullptr, nullptr, nullptr, 0, true, true, true, true},
       "apparent state: unit 10 (unnamed)\nlately reading sequential formatted external IO\n"},
      {"format shown to its recorded length only",
       {11, "abc.f", nullptr, "(a)junk", 3, false, true, true, true},
       WRITING_ABC_LINES},
      {"every flag at its second word",
       {-1, nullptr, nullptr, nullptr, 0, false, false, false, false},
       "apparent state: internal I/O\nlately writing direct unformatted internal IO\n"},
      {"mixed flags",
       {-1, nullptr, nullptr, nullptr, 0, true, false, false, true},
       "apparent state: internal I/O\nlately reading direct unformatted external IO\n"},
      {"name of a connect in progress",
       {10, nullptr, "prog.f", "list io", 7, true, false, true, true},
       "apparent state: unit 10 named prog.f\nlast format: list io\n"
       "lately reading direct formatted external IO\n"},
      {"empty name of a connect in progress",
       {10, nullptr, "", "list io", 7, true, false, true, true},
       "apparent state: unit 10 named \nlast format: list io\n"
       "lately reading direct formatted external IO\n"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The code stays at 107, so the first line is fixed and a mismatch can only come from the
    // state lines when that line is right.
    EXPECT_EXIT(report_from(c.state, 107, "open"), testing::ExitedWithCode(1),
                exactly("open: null file name\n" + c.lines));
  }
}

// Nothing is injected here, so the report shows what the layer holds right after its start.
[[noreturn]] void report_at_process_start() {
  recordio::layer_start();
  recordio::fatal_report(-1, "list in");
}

TEST(FatalReportDeathTest, StateAtProcessStartHasNoUnitNoFormatAndSecondWords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report_at_process_start(), testing::ExitedWithCode(1),
              exactly("list in: end of file\n"
                      "apparent state: internal I/O\n"
                      "lately writing direct unformatted internal IO\n"));
}

// The unit and the format are set on purpose: their absence from the output then shows that the
// missing started mark holds the state lines back, not an empty state.
[[noreturn]] void report_before_layer_start() {
  g_layer.op.current_unit = 11;
  g_layer.op.format = "(a)";
  g_layer.op.format_length = 3;
  recordio::fatal_report(127, "write start");
}

TEST(FatalReportDeathTest, WithoutTheStartedMarkOnlyTheFirstLineAndTheEndingMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report_before_layer_start(), testing::ExitedWithCode(1),
              exactly("write start: can't write file\n IO\n"));
}

// First line, then one line of notice without a line end, and nothing else.
class FirstLineThenNotice : public testing::MatcherInterface<const std::string&> {
 public:
  explicit FirstLineThenNotice(std::string first_line) : first_line_(std::move(first_line)) {}
  // The wording of the notice is left open; only its shape is checked. The expected first line
  // carries its own line end, so what remains after it is the notice alone.
  bool MatchAndExplain(const std::string& err, testing::MatchResultListener* listener) const override {
    // A text shorter than the first line compares unequal too, so the substr below never starts
    // past the end.
    if (err.compare(0, first_line_.size(), first_line_) != 0) {
      *listener << "does not start with the first line";
      return false;
    }
    std::string notice = err.substr(first_line_.size());
    if (notice.empty()) {
      *listener << "has no notice";
      return false;
    }
    if (notice.find('\n') != std::string::npos) {
      *listener << "has more than one line after the first";
      return false;
    }
    if (notice.find("apparent state") != std::string::npos || notice.find("lately") != std::string::npos ||
        notice.find("last format") != std::string::npos) {
      *listener << "shows state lines";
      return false;
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is \"" << first_line_ << "\" followed by one notice without a line end";
  }

 private:
  std::string first_line_;
};

// Sets the guard by hand, as if an earlier report had begun. A full state is injected, so state
// lines would have something to show if the guard let them through.
[[noreturn]] void second_report() {
  recordio::layer_start();
  inject(WRITING_ABC);
  g_layer.report_under_way = true;
  recordio::fatal_report(131, "I/O recursion");
}

TEST(FatalReportDeathTest, ReportWhileAnotherIsUnderWayWritesOnlyItsFirstLineAndANotice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // MakeMatcher takes ownership of the new object, so nothing here deletes it.
  EXPECT_EXIT(second_report(), testing::ExitedWithCode(1),
              testing::MakeMatcher(new FirstLineThenNotice(
                  "I/O recursion: I/O started while already doing I/O\n")));
}

// A file that cannot be opened gives an empty string, which then fails the comparison in the
// caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

[[noreturn]] void report_in_the_middle_of_a_write(const std::string& path) {
  // A fresh layer, whatever earlier tests of this process did to it.
  g_layer = recordio::Layer{};
  recordio::layer_start();
  // The name goes in as a field of fixed width padded with blanks; the report is expected to show
  // it without them. A path longer than the field would be cut by the resize.
  std::string field = path;
  field.resize(chars::NAME_WIDTH, ' ');
  recordio::connect(recordio::OUTPUT_UNIT, field.data(), chars::NAME_WIDTH, recordio::Status::Unknown,
                    false);
  // The lengths count the text alone, 11 and 9 bytes; the line ends found in the file afterwards
  // come from the line write.
  recordio::line_write(recordio::OUTPUT_UNIT, "      x = 1", 11);
  recordio::line_write(recordio::OUTPUT_UNIT, "      end", 9);
  // As if the failure was met inside a record operation.
  g_layer.busy = true;
  recordio::fatal_report(EIO, "write");
}

TEST(FatalReportDeathTest, EndingCompletesAndCutsBackTheOutputFileBeingWritten) {
  // The child must write where this process looks afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  // mkdtemp replaces the X's in place, so the array holds the real name afterwards. A child that
  // ran this body again would get another directory, hence the forking style above.
  char pattern[] = "/tmp/fatal-report-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
  const std::string dir = pattern;
  const std::string path = dir + "/out.f";
  {
    // The old content is 20 lines of 51 bytes, 1020 in all, against 22 bytes of new text, so a
    // missing cut would leave old lines behind the new ones. The enclosing block closes the stream
    // before the child starts.
    std::ofstream old(path, std::ios::binary);
    for (int i = 0; i < 20; ++i) old << "c     an older and longer content of the same file\n";
  }
  // No "last format" line is expected, although the state of WRITING_ABC has one: no format is
  // recorded on this path.
  EXPECT_EXIT(report_in_the_middle_of_a_write(path), testing::ExitedWithCode(1),
              exactly(std::string("write: ") + std::strerror(EIO) + "\n" +
                      "apparent state: unit 11 named " + path + "\n" +
                      "lately writing sequential formatted external IO\n"));
  EXPECT_EQ(slurp(path), "      x = 1\n      end\n");
  // The file goes first, since rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
