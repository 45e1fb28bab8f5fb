#pragma once
// Drives the free-form scanner over a source held in memory and writes its
// events down as short lines, so that tests can compare them with a table:
//   "B/S kind name"      a unit whose file begins on line B and whose first
//                        statement begins on line S
//   "missing NAME"       the unit lost its END at a unit that cannot nest
//   "missing NAME at end"
// It also checks what every feeding must keep: boundaries at line starts,
// never decreasing, committed() at line starts, only growing, never past a
// boundary still to come.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "free_form/scanner.hpp"

namespace freescan {

using splitter::free_form::EventSink;
using splitter::free_form::KEPT_NAME;
using splitter::free_form::MissingEnd;
using splitter::free_form::Scanner;
using splitter::free_form::UnitKind;
using splitter::free_form::UnitStart;

inline const char* kind_name(UnitKind kind) {
  switch (kind) {
    case UnitKind::Program:
      return "program";
    case UnitKind::Module:
      return "module";
    case UnitKind::Submodule:
      return "submodule";
    case UnitKind::Subroutine:
      return "subroutine";
    case UnitKind::Function:
      return "function";
    case UnitKind::BlockData:
      return "blockdata";
    case UnitKind::Main:
      return "main";
  }
  return "?";
}

inline std::string kept_name(const UnitStart& start) {
  return std::string(start.name, std::min(start.name_length, KEPT_NAME));
}

struct Scan {
  std::vector<std::string> events;
  std::vector<UnitStart> units;
  std::vector<std::uint64_t> committed;  // after each feed and after finish
  std::vector<std::uint64_t> committed_lines;  // likewise
  std::uint64_t lines = 0;
};

class Recorder : public EventSink {
 public:
  Recorder(const Scanner& scanner, Scan& run) : EventSink(this), scanner_(scanner), run_(run) {}

  void on_unit_start(const UnitStart& start) {
    EXPECT_LE(scanner_.committed(), start.boundary) << "committed past the boundary of unit " << kept_name(start);
    std::string line = std::to_string(start.boundary_line);
    line += '/';
    line += std::to_string(start.statement_line);
    line += ' ';
    line += kind_name(start.kind);
    if (start.name_length != 0) {
      line += ' ';
      line += kept_name(start);
    }
    run_.events.push_back(line);
    run_.units.push_back(start);
  }

  void on_end_missing(const MissingEnd& missing) {
    ASSERT_NE(missing.start, nullptr);
    std::string name = missing.start->name_length != 0 ? kept_name(*missing.start) : "(nameless)";
    run_.events.push_back("missing " + name + (missing.at_end_of_source ? " at end" : ""));
  }

 private:
  const Scanner& scanner_;
  Scan& run_;
};

// piece 0: the whole source at once; 1: byte by byte; otherwise pieces of
// random sizes from 1 to `piece`, drawn from `seed`. `fast_paths` false:
// every byte through the scanner's one-byte state machine.
inline Scan scan(const std::string& source, std::size_t piece = 0, unsigned seed = 1, bool fast_paths = true) {
  Scan run;
  Scanner scanner(fast_paths);
  Recorder recorder(scanner, run);
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t size = source.size() - at;
    if (piece == 1) size = 1;
    if (piece > 1) size = std::min(size, std::uniform_int_distribution<std::size_t>(1, piece)(random));
    scanner.feed(source.data() + at, size, recorder);
    at += size;
    run.committed.push_back(scanner.committed());
    run.committed_lines.push_back(scanner.committed_lines());
  }
  scanner.finish(recorder);
  run.committed.push_back(scanner.committed());
  run.committed_lines.push_back(scanner.committed_lines());
  run.lines = scanner.lines();
  return run;
}

inline std::vector<std::uint64_t> line_starts(const std::string& source) {
  std::vector<std::uint64_t> starts{0};
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') starts.push_back(i + 1);
  if (starts.back() != source.size()) starts.push_back(source.size());
  return starts;
}

// The properties of one run that do not depend on what the source holds.
inline void expect_consistent(const std::string& source, const Scan& run) {
  std::vector<std::uint64_t> starts = line_starts(source);
  auto is_line_start = [&](std::uint64_t at) { return std::binary_search(starts.begin(), starts.end(), at); };
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < run.units.size(); ++i) {
    const UnitStart& unit = run.units[i];
    if (i == 0) {
      EXPECT_EQ(unit.boundary, 0u);
      EXPECT_EQ(unit.boundary_line, 1u);
    }
    EXPECT_TRUE(is_line_start(unit.boundary)) << "boundary " << unit.boundary;
    EXPECT_GE(unit.boundary, previous);
    // The boundary is the start of line boundary_line.
    if (unit.boundary_line - 1 < starts.size()) {
      EXPECT_EQ(starts[unit.boundary_line - 1], unit.boundary);
    }
    previous = unit.boundary;
  }
  std::uint64_t last_committed = 0;
  for (std::size_t i = 0; i < run.committed.size(); ++i) {
    const std::uint64_t committed = run.committed[i];
    EXPECT_GE(committed, last_committed);
    EXPECT_TRUE(is_line_start(committed)) << "committed " << committed;
    // The lines before it are those of the line starts before it.
    auto lines_before = static_cast<std::uint64_t>(std::lower_bound(starts.begin(), starts.end(), committed) - starts.begin());
    EXPECT_EQ(run.committed_lines[i], lines_before) << "committed " << committed;
    last_committed = committed;
  }
  if (!run.units.empty()) {
    EXPECT_EQ(run.committed.back(), source.size());
  }
  EXPECT_EQ(run.lines, starts.size() - 1);
}

}  // namespace freescan
