// The free-form scanner on arbitrary bytes: the events must not depend on how
// the source is cut into pieces nor on the fast paths (the one-byte state
// machine alone is the reference), boundaries lie at line starts and never go
// back, and committed() stays at line starts, only grows, never passes a
// boundary still to come and has committed_lines() before it. Cut at its boundaries the source is the files a
// split writes, and each of them, scanned alone, begins with the statement
// that began its unit (where no directive, which could hide that statement,
// and no `;`, which could put another before it on its line, stands in the
// source). The first byte seeds the sizes of the pieces.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "free_form/scanner.hpp"

namespace {

using splitter::free_form::EventSink;
using splitter::free_form::KEPT_NAME;
using splitter::free_form::MissingEnd;
using splitter::free_form::Scanner;
using splitter::free_form::UnitStart;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "free-form scanner: %s\n", what);
    std::abort();
  }
}

class Recorder : public EventSink {
 public:
  Recorder(const Scanner& scanner, const std::vector<bool>& line_start)
      : EventSink(this), scanner_(scanner), line_start_(line_start) {}

  void on_unit_start(const UnitStart& start) {
    if (first_only_) {
      if (starts_.empty()) starts_.push_back(start);
      return;
    }
    starts_.push_back(start);
    check(start.boundary < line_start_.size() && line_start_[start.boundary], "boundary off a line start");
    check(start.boundary >= last_boundary_, "boundary went back");
    check(units_ != 0 || start.boundary == 0, "first boundary is not 0");
    check(scanner_.committed() <= start.boundary, "committed passed a boundary");
    check(start.name_length == 0 || (start.name[0] >= 'a' && start.name[0] <= 'z'), "name without a letter first");
    for (std::size_t i = 0; i < std::min(start.name_length, KEPT_NAME); ++i) {
      char c = start.name[i];
      check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_', "name holds a byte no name has");
    }
    check(start.statement_line + 1 >= start.boundary_line, "first statement before the unit's file");
    last_boundary_ = start.boundary;
    ++units_;
    log_ += 'U';
    log_ += std::to_string(start.boundary) + ',' + std::to_string(start.boundary_line) + ',' +
            std::to_string(start.statement_line) + ',' + std::to_string(static_cast<int>(start.kind)) + ',' +
            std::to_string(start.name_length) + ',';
    log_.append(start.name, std::min(start.name_length, KEPT_NAME));
    log_ += '\n';
  }

  void on_end_missing(const MissingEnd& missing) {
    if (first_only_) return;
    check(missing.start != nullptr && units_ != 0, "missing END of no unit");
    log_ += missing.at_end_of_source ? "E\n" : "M\n";
  }

  void note_committed(std::uint64_t committed) { log_ += 'C' + std::to_string(committed) + '\n'; }
  const std::string& log() const { return log_; }
  const std::vector<UnitStart>& starts() const { return starts_; }
  // Only the first unit is kept, and nothing is checked.
  void keep_first_only() { first_only_ = true; }

 private:
  const Scanner& scanner_;
  const std::vector<bool>& line_start_;
  std::uint64_t last_boundary_ = 0;
  std::uint64_t units_ = 0;
  std::string log_;
  std::vector<UnitStart> starts_;
  bool first_only_ = false;
};

// Each file the boundaries cut, scanned alone, begins with its unit's first
// statement: the same kind and name, on the same line of the file.
void check_files_begin_with_their_units(const char* data, std::size_t size, const std::vector<bool>& line_start) {
  if (std::find(data, data + size, '#') != data + size || std::find(data, data + size, ';') != data + size) return;
  Scanner scanner;
  Recorder recorder(scanner, line_start);
  scanner.feed(data, size, recorder);
  scanner.finish(recorder);
  const std::vector<UnitStart>& starts = recorder.starts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const UnitStart& unit = starts[i];
    std::uint64_t end = i + 1 < starts.size() ? starts[i + 1].boundary : size;
    // A byte order mark is passed over only at a source's start: a file
    // that begins with one from further on is read otherwise alone.
    if (unit.boundary != 0 && end - unit.boundary >= 3 && std::memcmp(data + unit.boundary, "\xEF\xBB\xBF", 3) == 0)
      continue;
    std::vector<bool> piece_starts(end - unit.boundary + 1, false);
    piece_starts[0] = true;
    piece_starts.back() = true;
    for (std::uint64_t at = unit.boundary; at < end; ++at)
      if (data[at] == '\n') piece_starts[at - unit.boundary + 1] = true;
    Scanner alone;
    Recorder first(alone, piece_starts);
    first.keep_first_only();
    alone.feed(data + unit.boundary, end - unit.boundary, first);
    alone.finish(first);
    check(!first.starts().empty(), "a file holds no unit of its own");
    const UnitStart& found = first.starts().front();
    check(found.kind == unit.kind, "a file begins with a unit of another kind");
    check(found.name_length == unit.name_length &&
              std::equal(found.name, found.name + std::min(found.name_length, KEPT_NAME), unit.name),
          "a file begins with a unit of another name");
    check(found.statement_line == unit.statement_line - unit.boundary_line + 1,
          "a file's unit begins on another line");
  }
}

// Feeds `size` bytes in pieces of the sizes `next_piece` gives.
template <typename Pieces>
std::string scan(const char* data, std::size_t size, const std::vector<bool>& line_start, Pieces next_piece,
                 bool fast_paths = true) {
  Scanner scanner(fast_paths);
  Recorder recorder(scanner, line_start);
  std::uint64_t committed = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t piece = std::min(size - at, next_piece());
    scanner.feed(data + at, piece, recorder);
    at += piece;
    check(scanner.committed() >= committed, "committed went back");
    committed = scanner.committed();
    check(line_start[committed], "committed off a line start");
    check(scanner.committed_lines() == static_cast<std::uint64_t>(std::count(data, data + committed, '\n')),
          "committed lines are not the lines before committed");
  }
  scanner.finish(recorder);
  check(scanner.units() == 0 ? scanner.committed() == 0 : scanner.committed() == size, "committed at the end");
  check(scanner.units() == 0 || scanner.committed_lines() == scanner.lines(), "committed lines at the end");
  recorder.note_committed(committed);
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
  if (size != 0 && data[size - 1] != '\n') ++lines;
  check(scanner.lines() == lines, "lines counted wrong");
  return recorder.log();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t seed = bytes[0] | 1u;
  const char* data = reinterpret_cast<const char*>(bytes + 1);
  size -= 1;
  std::vector<bool> line_start(size + 1, false);
  line_start[0] = true;
  line_start[size] = true;
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] == '\n') line_start[i + 1] = true;

  std::string whole = scan(data, size, line_start, [&] { return size; });
  std::string slow = scan(data, size, line_start, [&] { return size; }, false);
  check(slow == whole, "the fast paths change the events");
  std::string single = scan(data, size, line_start, [] { return std::size_t{1}; });
  check(single == whole, "byte by byte differs from whole");
  std::uint32_t state = seed;
  std::string pieces = scan(data, size, line_start, [&] {
    state = state * 1103515245u + 12345u;
    return std::size_t{1} + (state >> 16) % 64;
  });
  check(pieces == whole, "pieces differ from whole");
  check_files_begin_with_their_units(data, size, line_start);
  return 0;
}
