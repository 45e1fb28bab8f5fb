#pragma once
// Recognition and naming driven together, the way the driver drives them: a
// source line as the 92-byte field the line read delivers goes in; the
// verdict, the normalised copy and the output name come out.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "chars.hpp"
#include "header.hpp"
#include "output_name.hpp"
#include "text_field.hpp"

namespace linecases {

using chars::LINE_WIDTH;
using chars::NAME_WIDTH;

// Six blank columns, then the statement from column 7 on.
inline std::string statement(const std::string& text) { return "      " + text; }

inline std::string padded(const std::string& text, int width) {
  std::string field = text;
  field.resize(static_cast<std::size_t>(width), ' ');
  return field;
}

// Bytes made readable in failure messages: controls and bytes above 127 as \xNN.
inline std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

struct Outcome {
  bool is_header = false;
  int name_start = 0;
  std::string normalised;   // LINE_WIDTH bytes
  std::string output_name;  // as derived, for a header only
  bool numbered = false;
};

// The fields start out filled with '#' so that a byte the functions should
// have set and did not shows up in the comparison.
inline Outcome classify(const std::string& line_text, std::int32_t unit_count) {
  Outcome outcome;
  EXPECT_LE(line_text.size(), static_cast<std::size_t>(LINE_WIDTH)) << "test line too long";
  std::string line = padded(line_text, LINE_WIDTH);
  outcome.normalised.assign(LINE_WIDTH, '#');
  splitter::HeaderVerdict verdict = splitter::recognise_header(
      line.data(), outcome.normalised.data(), chars::LENOCC(line.data(), LINE_WIDTH));
  outcome.is_header = verdict.is_header;
  outcome.name_start = verdict.name_start;
  if (verdict.is_header) {
    outcome.output_name.assign(NAME_WIDTH, '#');
    splitter::DerivedName derived = splitter::derive_output_name(outcome.normalised.data(), verdict.name_start,
                                                                 unit_count, outcome.output_name.data());
    outcome.output_name.resize(derived.length);
    outcome.numbered = derived.numbered;
  }
  return outcome;
}

enum class Verdict { NotHeader, Named, Numbered };

struct Row {
  std::string line;
  std::int32_t unit_count;
  Verdict verdict;
  std::string name;  // the output name with ".f", for a header
};

inline Row not_header(const std::string& line) { return {line, 1, Verdict::NotHeader, ""}; }
inline Row named(const std::string& line, const std::string& name, std::int32_t count = 1) {
  return {line, count, Verdict::Named, name};
}
inline Row numbered(const std::string& line, std::int32_t count, const std::string& name) {
  return {line, count, Verdict::Numbered, name};
}

inline void expect_row(const Row& row) {
  SCOPED_TRACE("line \"" + shown(row.line) + "\", unit count " + std::to_string(row.unit_count));
  Outcome outcome = classify(row.line, row.unit_count);
  if (row.verdict == Verdict::NotHeader) {
    EXPECT_FALSE(outcome.is_header);
    return;
  }
  ASSERT_TRUE(outcome.is_header);
  EXPECT_EQ(shown(outcome.output_name), shown(row.name));
  EXPECT_EQ(outcome.numbered, row.verdict == Verdict::Numbered);
}

}  // namespace linecases
