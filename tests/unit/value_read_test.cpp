// The free-form value read of the source name: standard input bytes in, the
// 256-byte field and the amount of input consumed out. The unit is driven
// directly, with standard input replaced by a file in memory.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "layer.hpp"
#include "recordio.hpp"

namespace {

using recordio::g_layer;
using recordio::INPUT_UNIT;

constexpr int WIDTH = 256;

// The field as it must stand: the text, then blanks up to the full width.
std::string field_of(const std::string& text, char fill = ' ') {
  // Text beyond the width is dropped and a shorter one is padded; an empty text with another fill
  // describes a field that was never written to.
  std::string field = text.substr(0, WIDTH);
  field.resize(WIDTH, fill);
  return field;
}

// Bytes that never act as separators, quotes, digits or asterisks, in a
// pattern that shows a cut at the wrong place.
std::string ordinary_run(std::size_t n) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._-";
  std::string run;
  // Steps of 7 through the 55 letters alone would repeat every 55 bytes; i / 13 shifts the pattern
  // once more every 13 bytes. Byte 12 is letter 84 % 55 = 29, 'D', and byte 13 is letter (91 + 1)
  // % 55 = 37, 'L'.
  for (std::size_t i = 0; i < n; ++i) run += letters[(i * 7 + i / 13) % (sizeof letters - 1)];
  return run;
}

// A file in memory holding `bytes`, read from its first byte.
int memory_file(const std::string& bytes) {
  int fd = memfd_create("standard-input", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  // Writing leaves the offset at the end of the file, so without the seek back to 0 the first read
  // would meet the end of input at once.
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || lseek(fd, 0, SEEK_SET) != 0)
    throw std::runtime_error(std::string("memory file: ") + std::strerror(errno));
  return fd;
}

// Gives each test a unit record of its own to change inside the layer's global state. The members
// are public because expect_rows, a free function, reads through the fixture and closes its
// descriptor.
class ValueRead : public ::testing::Test {
 public:
  void SetUp() override {
    // The layer is started once per process, and later tests find it running; only the operation
    // state and the two flags are set back for each test.
    if (!g_layer.started) recordio::layer_start();
    g_layer.op = recordio::OperationState{};
    g_layer.busy = false;
    g_layer.report_under_way = false;
    // attach() changes this record, so the copy is what TearDown puts back for whatever runs next
    // in the process.
    saved_ = g_layer.units[INPUT_UNIT];
  }

  void TearDown() override {
    // A descriptor is still open here when a check ended the test early; loops that closed theirs
    // have set memory_ to -1.
    if (memory_ >= 0) ::close(memory_);
    g_layer.units[INPUT_UNIT] = saved_;
    g_layer.busy = false;
  }

  void attach(int fd) {
    recordio::StreamBuffers& buffers = g_layer.buffers;
    // The input buffer belongs to the layer and is shared, so only one attached file can be in use
    // at a time.
    recordio::attach_descriptor(INPUT_UNIT, fd, buffers.input, sizeof buffers.input, false);
    g_layer.busy = false;
  }

  // Standard input becomes `bytes`; the field starts as `fill` throughout.
  std::string read(const std::string& bytes, char fill = ' ') {
    bytes_ = bytes;
    memory_ = memory_file(bytes_);
    attach(memory_);
    // The fill decides what a test can see: with blanks, a field left alone looks like an empty
    // value, with another character the two differ.
    std::string field(WIDTH, fill);
    recordio::value_read(INPUT_UNIT, field.data(), WIDTH);
    return field;
  }

  // This is the offset of the descriptor, not a count of bytes parsed. Anything read ahead into
  // the buffer must have been given back by then: for "  prog.f\n" followed by "next\n" the file
  // holds 14 bytes and the offset must be 9.
  long consumed() const { return static_cast<long>(lseek(memory_, 0, SEEK_CUR)); }

  std::string bytes_;
  int memory_ = -1;
  recordio::UnitRecord saved_;
};

// One read per row: input and later are joined into one file, so the offset shows whether the read
// stopped just after the line of the value. An empty field text expects blanks only and does not
// tell an empty value from none; StoresOrLeavesTheFieldAlone does that.
struct Row {
  const char* what;
  std::string input;  // consumed in full by the read
  std::string later;  // follows on standard input and must stay unread
  std::string field;  // the text of the field, blanks after it
};

std::vector<Row> worked_examples() {
  // Only the first value is stored, but the rest of its line is consumed with it, as "  other.f"
  // shows. A line end right after the asterisk differs from a blank there: it becomes the first
  // byte of the value. The row with a NUL gives its length, 6, because a string made from the bare
  // literal would stop at that byte.
  return {
      {"leading blanks", "  prog.f\n", "next\n", "prog.f"},
      {"empty lines first, second word consumed", "\n\n  prog.f  other.f\n", "next\n", "prog.f"},
      {"comma ends the value", "prog.f,other.f\n", "next\n", "prog.f"},
      {"end of input without line end", "prog.f", "", "prog.f"},
      {"quoted with a blank", "'my file.f'\n", "next\n", "my file.f"},
      {"doubled apostrophe", "'it''s.f'\n", "next\n", "it's.f"},
      {"slash ends an unquoted value", "src/prog.f\n", "next\n", "src"},
      {"slash inside quotes", "'src/prog.f'\n", "next\n", "src/prog.f"},
      {"tab ends the value", "prog.f\tx\n", "next\n", "prog.f"},
      {"carriage return kept unquoted", "prog.f\r\n", "next\n", "prog.f\r"},
      {"repeat count", "3*prog.f\n", "next\n", "prog.f"},
      {"repeat count before quotes", "2*'a b'\n", "next\n", "a b"},
      {"blank after the asterisk is a null value", "3* prog.f\n", "next\n", ""},
      {"line end after the asterisk starts the value", "3*\nprog.f\n", "next\n", "\nprog.f"},
      {"zero is no repeat count", "0*prog.f\n", "next\n", "0*prog.f"},
      {"digits then letters", "12ab.f\n", "next\n", "12ab.f"},
      {"leading comma is a null value", ",prog.f\n", "next\n", ""},
      {"leading slash ends the read", "/prog.f\n", "next\n", ""},
      {"empty quoted value", "''\n", "next\n", ""},
      {"line end inside quotes dropped", "'ab\ncd'\n", "next\n", "abcd"},
      {"backslash and line end give a line end", "'ab\\\ncd'\n", "next\n", "ab\ncd"},
      {"end of input inside quotes", "'prog.f", "", ""},
      {"300 characters cut to 256", std::string(300, 'x') + "\n", "next\n", std::string(256, 'x')},
      {"NUL ends what is copied", std::string("ab\0cd\n", 6), "next\n", "ab"},
  };
}

// The quote that opened the value is the only one that can end it; the other kind is ordinary text
// inside, and a doubled one stands for a single one, so "a""b.f" gives a"b.f.
std::vector<Row> double_quote_variants() {
  return {
      {"double quoted with a blank", "\"my file.f\"\n", "next\n", "my file.f"},
      {"apostrophe ordinary in double quotes", "\"it's.f\"\n", "next\n", "it's.f"},
      {"doubled double quote", "\"a\"\"b.f\"\n", "next\n", "a\"b.f"},
      {"double quote ordinary in apostrophes", "'a\"b.f'\n", "next\n", "a\"b.f"},
      {"slash inside double quotes", "\"src/prog.f\"\n", "next\n", "src/prog.f"},
      {"repeat count before double quotes", "2*\"a b\"\n", "next\n", "a b"},
      {"empty double quoted value", "\"\"\n", "next\n", ""},
      {"line end inside double quotes dropped", "\"ab\ncd\"\n", "next\n", "abcd"},
      {"backslash and line end in double quotes", "\"ab\\\ncd\"\n", "next\n", "ab\ncd"},
      {"end of input inside double quotes", "\"prog.f", "", ""},
  };
}

std::vector<Row> edge_rows() {
  // A count is refused only when it wraps to zero, and then digits and asterisk stay in the text.
  // 4294967296 is 2 to the 32nd and wraps to 0, 4294967297 wraps to 1, and 10000000000 leaves
  // 1410065408, so the last two are counts. Quotes matter only at the start of a value: after 12
  // without an asterisk the apostrophe is ordinary and the blank ends the value as 12'a. Of two
  // backslashes before a line end the first is kept and the second turns the line end into text.
  return {
      // Repeat counts are followed with 32-bit wraparound.
      {"count wrapping to zero is no count", "4294967296*x\n", "next\n", "4294967296*x"},
      {"count wrapping to zero twice over", "8589934592*x\n", "next\n", "8589934592*x"},
      {"count wrapping to one", "4294967297*x\n", "next\n", "x"},
      {"count wrapping negative", "2147483648*x\n", "next\n", "x"},
      {"count above 32 bits not a multiple", "10000000000*x\n", "next\n", "x"},
      {"several zeros are no count", "000*x\n", "next\n", "000*x"},
      {"ten is a count", "10*x\n", "next\n", "x"},
      {"comma after a count is a null value", "3*,\n", "next\n", ""},
      {"slash after a count is a null value", "3*/x\n", "next\n", ""},
      {"tab after a count is a null value", "3*\tx\n", "next\n", ""},
      {"end of input after a count is a null value", "3*", "", ""},
      {"doubled quote after a count", "3*'a''b'\n", "next\n", "a'b"},
      {"digits alone", "123\n", "next\n", "123"},
      {"digits alone at end of input", "123", "", "123"},
      {"digits ended by a slash", "12/x\n", "next\n", "12"},
      {"asterisk inside an unquoted value", "a*b\n", "next\n", "a*b"},
      {"leading asterisk", "*x\n", "next\n", "*x"},
      {"apostrophe inside an unquoted value", "it's.f\n", "next\n", "it's.f"},
      {"quote after digits is ordinary", "12'a b'\n", "next\n", "12'a"},
      {"text after the closing quote", "'a'b\n", "next\n", "a"},
      {"carriage return after the closing quote", "'prog.f'\r\n", "next\n", "prog.f"},
      {"carriage return inside quotes", "'prog.f\r'\n", "next\n", "prog.f\r"},
      {"leading carriage return is ordinary", "\rprog.f\n", "next\n", "\rprog.f"},
      {"leading form feed is ordinary", "\fprog.f\n", "next\n", "\fprog.f"},
      {"tabs and blank lines first", "\t\n \t\n\tprog.f\n", "next\n", "prog.f"},
      {"bytes above 127", "\xe9t\xe9\xff.f\n", "next\n", "\xe9t\xe9\xff.f"},
      {"line end first inside quotes dropped", "'\nab'\n", "next\n", "ab"},
      {"backslash and line end first inside quotes", "'\\\nab'\n", "next\n", "\nab"},
      {"backslash elsewhere kept", "'a\\b'\n", "next\n", "a\\b"},
      {"two backslashes before a line end", "'a\\\\\nb'\n", "next\n", "a\\\nb"},
      {"quoted value over several lines", "'ab\ncd\nef' tail\n", "next\n", "abcdef"},
      {"NUL inside quotes ends what is copied", std::string("'a\0b'\n", 6), "next\n", "a"},
      {"leading NUL stores an empty value", std::string("\0abc\n", 5), "next\n", ""},
      {"blank lines after the value line unread", "prog.f\n", "\n\n  other.f\n", "prog.f"},
      {"value line without trailing text at end of input", "prog.f  ", "", "prog.f"},
  };
}

// Values around the 128-byte growth steps of the value text and the cut at
// the field width, unquoted, quoted, and quoted across lines.
std::vector<Row> long_values() {
  std::vector<Row> rows;
  // The lengths lie just below, at and just above 128, 256 and 384; 256 is also the field width,
  // so 257 is the first length to lose a byte. The line is consumed whole even then: 700 bytes and
  // the line end move the offset by 701.
  for (std::size_t n : {1u, 127u, 128u, 129u, 255u, 256u, 257u, 383u, 384u, 385u, 700u}) {
    std::string text = ordinary_run(n);
    rows.push_back({"unquoted long value", text + "\n", "next\n", text.substr(0, WIDTH)});
    rows.push_back({"quoted long value", "'" + text + "'\n", "next\n", text.substr(0, WIDTH)});
    std::string split;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A line end goes in before bytes 100, 200 and so on, never first. Inside quotes it is
      // dropped, so the expected field is cut from the text without line ends, and 256 bytes of
      // value take 258 bytes of input.
      if (i > 0 && i % 100 == 0) split += '\n';
      split += text[i];
    }
    rows.push_back({"quoted long value over lines", "'" + split + "'\n", "next\n", text.substr(0, WIDTH)});
  }
  std::string digits(300, '7');
  rows.push_back({"long digit run", digits + "\n", "next\n", digits.substr(0, WIDTH)});
  // The number made of 300 sevens is odd and stays odd when it wraps at 32 bits, so it cannot
  // become zero and is a valid count. Without the asterisk, in the row before, the same digits are
  // plain text.
  rows.push_back({"long digit run as a count", digits + "*prog.f\n", "next\n", "prog.f"});
  return rows;
}

void expect_rows(ValueRead& test, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string field = test.read(row.input + row.later);
    EXPECT_EQ(field, field_of(row.field));
    // The offset is asked of the descriptor itself, so this has to come before the close.
    EXPECT_EQ(test.consumed(), static_cast<long>(row.input.size()));
    EXPECT_FALSE(g_layer.busy);
    EXPECT_EQ(g_layer.op.current_unit, INPUT_UNIT);
    // A failure here returns from this function with the descriptor still open, and TearDown then
    // closes it.
    ASSERT_NE(g_layer.op.format, nullptr);
    // The text is taken by its stated length, so the check does not lean on a NUL after it.
    EXPECT_EQ(std::string(g_layer.op.format, static_cast<std::size_t>(g_layer.op.format_length)), "list io");
    EXPECT_TRUE(g_layer.op.reading);
    ::close(test.memory_);
    // Without this TearDown would close the same number again, which might by then belong to
    // another file.
    test.memory_ = -1;
  }
}

TEST_F(ValueRead, WorkedExamples) { expect_rows(*this, worked_examples()); }

TEST_F(ValueRead, DoubleQuotes) { expect_rows(*this, double_quote_variants()); }

TEST_F(ValueRead, CountsQuotesSeparatorsAndOddBytes) { expect_rows(*this, edge_rows()); }

TEST_F(ValueRead, LongValuesAreCutToTheFieldWidth) { expect_rows(*this, long_values()); }

// A null value, a slash and an abandoned quoted value leave the field as it
// was; an empty value, even one that is only a NUL, blanks it.
TEST_F(ValueRead, StoresOrLeavesTheFieldAlone) {
  struct Case {
    std::string input;
    std::string field;
  };
  // The field starts as 256 '#' characters. All '#' afterwards means nothing was stored, all
  // blanks that an empty value was; "abc" must leave no '#' behind it, since storing pads to the
  // full width.
  const std::vector<Case> cases = {
      {",prog.f\n", field_of("", '#')},
      {"/prog.f\n", field_of("", '#')},
      {"3* prog.f\n", field_of("", '#')},
      {"3*,\n", field_of("", '#')},
      {"3*", field_of("", '#')},
      {"'prog.f", field_of("", '#')},
      {"\"prog.f\nmore\n", field_of("", '#')},
      {"''\n", field_of("")},
      {"\"\"\n", field_of("")},
      {std::string("\0abc\n", 5), field_of("")},
      {"abc\n", field_of("abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read(c.input, '#'), c.field);
    ::close(memory_);
    memory_ = -1;
  }
}

// The end-of-file flag of standard input tells whether the read met the end.
TEST_F(ValueRead, NotesTheEndOfStandardInput) {
  struct Case {
    std::string input;
    bool at_end;
  };
  // The end counts as met only when the read had to look for more: "prog.f\n" stops at its line
  // end although nothing follows, while "prog.f  " runs into the end as it passes the blanks.
  const std::vector<Case> cases = {
      {"prog.f\n", false}, {"prog.f\nnext\n", false}, {"prog.f", true},
      {"prog.f  ", true},  {"'prog.f", true},         {"3*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    read(c.input);
    EXPECT_EQ(g_layer.units[INPUT_UNIT].end_of_file, c.at_end);
    ::close(memory_);
    memory_ = -1;
  }
}

// A stream that hands out `text` and then fails every read with EIO.
struct FailingInput {
  std::string text;
  std::size_t at = 0;
};

// The read call receives only a descriptor, a buffer and a size, so the stream it serves has to be
// found through a global. The FailingInput must outlive the reads made from it.
FailingInput* g_failing = nullptr;

ssize_t failing_read(int, void* buffer, std::size_t size) {
  FailingInput* input = g_failing;
  if (input->at >= input->text.size()) {
    errno = EIO;
    return -1;
  }
  // The remaining text is handed out as a successful short read, and the failure comes with the
  // next call: "prog.f" gives 6, then -1 with EIO.
  std::size_t n = std::min(size, input->text.size() - input->at);
  std::memcpy(buffer, input->text.data() + input->at, n);
  input->at += n;
  return static_cast<ssize_t>(n);
}

// Standard input becomes a stream that reads `input`, then fails.
int failing_stream(FailingInput& input) {
  g_failing = &input;
  // The empty file only supplies a real descriptor to attach and close; the bytes come from
  // failing_read once the test has put it in place.
  return memory_file("");
}

// Read failures that leave the run going: inside a quoted value, and in the
// rest of the line after a complete value.
TEST_F(ValueRead, ReadFailuresThatAreNotReported) {
  struct Case {
    std::string text;
    std::string field;
  };
  // The failure comes after a comma, a slash or other text has settled the value, or before a
  // closing quote was found. In the first case the value stays stored, in the second nothing is
  // kept.
  const std::vector<Case> cases = {
      {"'prog.f", field_of("")},         {"\"prog.f\nmore", field_of("")},
      {"prog.f,x", field_of("prog.f")},  {"'prog.f' x", field_of("prog.f")},
      {"/prog.f", field_of("")},         {",prog.f", field_of("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FailingInput input{c.text};
    memory_ = failing_stream(input);
    attach(memory_);
    // This follows attach(), which sets up the unit, and precedes the first read, so the input
    // comes from failing_read and not from the empty file.
    g_layer.units[INPUT_UNIT].stream.read_call = failing_read;
    std::string field(WIDTH, ' ');
    recordio::value_read(INPUT_UNIT, field.data(), WIDTH);
    EXPECT_EQ(field, c.field);
    EXPECT_FALSE(g_layer.busy);
    ::close(memory_);
    memory_ = -1;
  }
}

// The lines after the first name the unit, the format and the direction of the read, which are the
// same in these tests; only the cause differs.
std::string report(const std::string& first_line) {
  return first_line +
         "apparent state: unit 5 (unnamed)\n"
         "last format: list io\n"
         "lately reading direct formatted external IO\n";
}

using ValueReadDeathTest = ValueRead;

TEST_F(ValueReadDeathTest, NoValueOnStandardInputEndsTheRun) {
  // Nothing but blanks, tabs and line ends: empty lines are passed over in search of a value, so
  // these inputs run to the end without one.
  for (const std::string& input : {std::string(), std::string(" "), std::string("\n"),
                                   std::string("\t \n\n  \t\n \t")}) {
    SCOPED_TRACE(testing::PrintToString(input));
    // The read runs in a child process, so the parent's memory_ stays -1 and the loop has nothing
    // to close. Eq compares everything written to standard error; a bare string would be taken as
    // a pattern to be found anywhere in it.
    EXPECT_EXIT(read(input), testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(testing::Eq(report("list in: end of file\n"))));
  }
}

TEST_F(ValueReadDeathTest, ReadFailureBeforeTheValueCountsAsEndOfFile) {
  for (const std::string& text : {std::string(), std::string("  \n\t")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    FailingInput input{text};
    memory_ = failing_stream(input);
    attach(memory_);
    g_layer.units[INPUT_UNIT].stream.read_call = failing_read;
    std::string field(WIDTH, ' ');
    // The stream is set up before the child starts, so the parent holds the descriptor too and
    // closes it below; what the child reads does not move the parent's input.at.
    EXPECT_EXIT(recordio::value_read(INPUT_UNIT, field.data(), WIDTH), testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(testing::Eq(report("list in: end of file\n"))));
    ::close(memory_);
    memory_ = -1;
  }
}

// Met inside an unquoted value or while passing the blanks after a value,
// a read failure ends the run with the system's message.
TEST_F(ValueReadDeathTest, ReadFailureAfterTheValueBeganEndsTheRun) {
  // The message is asked of the system, so the test does not depend on its wording.
  const std::string first_line = std::string("list in: ") + std::strerror(EIO) + "\n";
  // The failure falls inside plain text, in the blanks after it, in digits that could still become
  // a count, in a value after a count, and in the blanks after a closing quote. Once a comma or
  // other text has followed the value, as in ReadFailuresThatAreNotReported, the same failure no
  // longer ends the run.
  for (const std::string& text : {std::string("prog.f"), std::string("prog.f  \t"), std::string("12"),
                                  std::string("3*prog.f"), std::string("'prog.f'  ")}) {
    SCOPED_TRACE(text);
    FailingInput input{text};
    memory_ = failing_stream(input);
    attach(memory_);
    g_layer.units[INPUT_UNIT].stream.read_call = failing_read;
    std::string field(WIDTH, ' ');
    EXPECT_EXIT(recordio::value_read(INPUT_UNIT, field.data(), WIDTH), testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(testing::Eq(report(first_line))));
    ::close(memory_);
    memory_ = -1;
  }
}

}  // namespace
