// Interface blocks: which lines open or close one, and how deep the lines of
// a source are nested.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interface_block.hpp"
#include "line_cases.hpp"

namespace {

using namespace std::string_literals;
using linecases::shown;
using linecases::statement;
using splitter::InterfaceDepth;
using splitter::InterfaceStatement;

constexpr InterfaceStatement START = InterfaceStatement::Start;
constexpr InterfaceStatement END = InterfaceStatement::End;
constexpr InterfaceStatement OTHER = InterfaceStatement::Other;

// The line in a buffer of exactly its length, so that a read past the end
// shows under the address sanitizer; the driver passes the line without its
// trailing blanks.
InterfaceStatement classify(const std::string& line) {
  std::string text = line.substr(0, std::min<std::size_t>(line.size(), chars::LINE_WIDTH));
  text.erase(text.find_last_not_of(' ') + 1);
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  return splitter::classify_interface_statement(exact.get(), static_cast<int>(text.size()));
}

struct Row {
  std::string line;
  InterfaceStatement expected;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(classify(row.line), row.expected) << "line \"" << shown(row.line) << "\"";
}

TEST(InterfaceStatement, StartForms) {
  expect_rows({
      {statement("INTERFACE"), START},
      {statement("interface"), START},
      {statement("InterFace"), START},
      {statement("      interface"), START},
      {statement("ABSTRACT INTERFACE"), START},
      {statement("Abstract   Interface"), START},
      // Generic names, operators and assignments after the keyword.
      {statement("INTERFACE SWAP"), START},
      {statement("interface   operator(.cross.)"), START},
      {statement("INTERFACE ASSIGNMENT(=)"), START},
      {statement("abstract interface x"), START},
      // Inline comments.
      {statement("INTERFACE ! the callback"), START},
      {statement("interface !"), START},
      {statement("abstract interface !x"), START},
      // CRLF line ends, with and without blanks before the carriage return.
      {statement("INTERFACE\r"), START},
      {statement("interface  \r"), START},
      {statement("interface \r \r"), START},
      {statement("interface swap\r"), START},
  });
}

TEST(InterfaceStatement, EndForms) {
  expect_rows({
      {statement("END INTERFACE"), END},
      {statement("end interface"), END},
      {statement("End   Interface"), END},
      {statement("ENDINTERFACE"), END},
      {statement("EndInterface"), END},
      {statement("   end     interface"), END},
      {statement("END INTERFACE SWAP"), END},
      {statement("end interface operator(+)"), END},
      {statement("endinterface assignment(=)"), END},
      {statement("END INTERFACE ! callbacks"), END},
      {statement("END INTERFACE\r"), END},
      {statement("endinterface \r"), END},
  });
}

TEST(InterfaceStatement, LinesThatAreNeither) {
  expect_rows({
      // Assignments and references to a variable named like the keyword.
      {statement("interface = 1"), OTHER},
      {statement("INTERFACE=1"), OTHER},
      {statement("interface(2) = 3"), OTHER},
      {statement("end interface = 1"), OTHER},
      {statement("interface 1"), OTHER},
      {statement("interface _x"), OTHER},
      {statement("interface \"x\""), OTHER},
      // The keyword must be a word of its own, whole and first.
      {statement("interfaces"), OTHER},
      {statement("interfac"), OTHER},
      {statement("inter face"), OTHER},
      {statement("abstractinterface"), OTHER},
      {statement("abstract"), OTHER},
      {statement("abstract type"), OTHER},
      {statement("end interfaces"), OTHER},
      {statement("end"), OTHER},
      {statement("end if"), OTHER},
      {statement("end abstract interface"), OTHER},
      {statement("x = interface"), OTHER},
      {statement("integer interface"), OTHER},
      // A comment needs the blank before it; a tab is no blank.
      {statement("interface!x"), OTHER},
      {statement("interface\tswap"), OTHER},
      {statement("\tinterface"), OTHER},
      {statement("interface\r x"), OTHER},
      {statement("interface \rx"), OTHER},
      // Columns 1 to 6 must be blank.
      {"C     INTERFACE", OTHER},
      {"*     interface", OTHER},
      {"     &interface", OTHER},
      {"    1 interface", OTHER},
      {"\tinterface", OTHER},
      {"interface", OTHER},
      {"", OTHER},
      {statement(""), OTHER},
      // Past column 92 nothing counts: the line is cut as it is read.
      {std::string(83, ' ') + "interface", START},
      {std::string(84, ' ') + "interface", OTHER},
      {std::string(83, ' ') + "interface = 1", START},
  });
}

TEST(InterfaceStatement, TrailingBlanksOfTheFieldChangeNothing) {
  for (const std::string& line : {statement("interface"), statement("END INTERFACE"), statement("interface = 1"),
                                  statement("    end    interface   ")}) {
    std::string field = line;
    field.resize(chars::LINE_WIDTH, ' ');
    EXPECT_EQ(splitter::classify_interface_statement(field.data(), chars::LINE_WIDTH), classify(line))
        << shown(line);
  }
}

// Depth after each line, following every line as the driver follows a line
// that is no header.
std::vector<std::uint32_t> depths(const std::vector<std::string>& lines, std::uint32_t start = 0) {
  InterfaceDepth depth(start);
  std::vector<std::uint32_t> after;
  for (const std::string& line : lines) {
    depth.follow(classify(line));
    after.push_back(depth.value());
  }
  return after;
}

TEST(InterfaceDepth, NestedBlocksOpenAndCloseInTurn) {
  const std::vector<std::string> lines = {
      statement("interface"),
      statement("  subroutine apply(f)"),
      statement("    interface"),  // an interface inside an interface body
      statement("      real function f(x)"),
      statement("      end function f"),
      statement("    end interface"),
      statement("  end subroutine apply"),
      statement("end interface"),
      statement("call apply(g)"),
  };
  EXPECT_EQ(depths(lines), (std::vector<std::uint32_t>{1, 1, 2, 2, 2, 1, 1, 0, 0}));
  EXPECT_FALSE(InterfaceDepth().inside());
  EXPECT_TRUE(InterfaceDepth(1).inside());
}

TEST(InterfaceDepth, EndOutsideEveryBlockChangesNothing) {
  const std::vector<std::string> lines = {
      statement("end interface"), statement("interface = 1"), statement("interface"),
      statement("end interface"), statement("endinterface"),  statement("interface"),
  };
  EXPECT_EQ(depths(lines), (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 1}));
}

TEST(InterfaceDepth, StopsAtItsTopInsteadOfWrapping) {
  EXPECT_EQ(depths({statement("interface"), statement("interface")}, UINT32_MAX - 1),
            (std::vector<std::uint32_t>{UINT32_MAX, UINT32_MAX}));
  EXPECT_EQ(depths({statement("end interface")}, UINT32_MAX), (std::vector<std::uint32_t>{UINT32_MAX - 1}));
}

}  // namespace
