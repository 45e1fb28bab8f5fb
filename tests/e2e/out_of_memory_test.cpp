// Running out of memory while the source name is read. A data limit on the
// process is the seam: the name is given as a quoted value far longer than
// the limit leaves room for, yet one that names the real source once it is
// cut to the field's width, so a run that can hold it completes normally.
// How much memory start-up takes is not fixed here: the limit is searched,
// stepping upward from where not even the loader can start the binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

constexpr long LIMIT_STEP = 4 * 1024;
constexpr long LOWEST_LIMIT = 64 * 1024;
constexpr long HIGHEST_LIMIT = 256L * 1024 * 1024;
constexpr std::size_t VALUE_BLANKS = 192 * 1024;

const std::string SOURCE = "      subroutine a\n      end\n";

std::string value_report(const std::string& first_line) {
  return first_line +
         "\n"
         "apparent state: unit 5 (unnamed)\n"
         "last format: list io\n"
         "lately reading direct formatted external IO\n";
}

enum class Outcome { NotStarted, NoSpace, ReallocFailure, LaterReport, Complete, Other };

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::NotStarted: return "not started";
    case Outcome::NoSpace: return "no space";
    case Outcome::ReallocFailure: return "realloc failure";
    case Outcome::LaterReport: return "later report";
    case Outcome::Complete: return "complete";
    case Outcome::Other: return "other";
  }
  return "?";
}

// A run that the loader could not start: killed while the image was set up,
// or the loader's own failure status. Nothing of the run itself happened.
bool loader_failure(const RunResult& r) { return r.term_signal != 0 || r.exit_status == 127; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A fatal report of an operation after the source name was read: three or
// four whole lines, the state naming another unit than standard input.
bool report_after_the_name(const std::string& err) {
  if (err.empty() || err.back() != '\n') return false;
  std::vector<std::string> lines = lines_of(err);
  if (lines.size() != 3 && lines.size() != 4) return false;
  if (lines[0].find(": ") == std::string::npos) return false;
  if (!lines[1].starts_with("apparent state: ") || lines[1].starts_with("apparent state: unit 5 ")) return false;
  if (lines.size() == 4 && !lines[2].starts_with("last format: ")) return false;
  return lines.back().starts_with("lately ") && lines.back().ends_with(" external IO");
}

Outcome classify(const RunResult& r, const std::vector<std::string>& listing, const std::string& output) {
  const bool only_source = listing == std::vector<std::string>{"src.f"};
  const bool with_output = listing == std::vector<std::string>{"a.f", "src.f"};
  if (r.timed_out) return Outcome::Other;
  if (r.exit_status == 1 && r.out.empty() && only_source) {
    if (r.err == value_report("no space: out of free space")) return Outcome::NoSpace;
    if (r.err == value_report("realloc failure: out of free space")) return Outcome::ReallocFailure;
  }
  if (r.exit_status == 0 && r.err.empty() && r.out == echo_line("a.f") && with_output && output == SOURCE)
    return Outcome::Complete;
  // Memory may run out again once the name is held: what a.f holds then is
  // the start of the unit, and its echo line is whole or missing.
  if (r.exit_status == 1 && report_after_the_name(r.err) && (only_source || with_output) &&
      SOURCE.starts_with(output) && (r.out.empty() || (with_output && r.out == echo_line("a.f"))))
    return Outcome::LaterReport;
  if (loader_failure(r) && r.out.empty() && only_source) return Outcome::NotStarted;
  return Outcome::Other;
}

struct Span {
  Outcome outcome;
  long first_limit, last_limit;
};

TEST(OutOfMemory, SourceNameThatCannotBeHeldIsReported) {
#ifdef UNITSPLIT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime maps its shadow memory as data: no data limit under which it "
                  "starts leaves the value text short";
#endif
  TempDir dir;
  write_file(dir / "src.f", SOURCE);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'src.f" + std::string(VALUE_BLANKS, ' ') + "'\n";
  options.timeout_seconds = 30;

  // Below the first run that gets past start-up only the loader may fail;
  // from there on every run ends in one of the two exact reports, in a
  // well-formed report of a later operation, or completes, up to the first
  // limit under which a run completes.
  std::vector<Span> spans;
  bool started = false;
  for (long limit = LOWEST_LIMIT; limit <= HIGHEST_LIMIT; limit += LIMIT_STEP) {
    options.data_limit = limit;
    RunResult r = run_unitsplit(options);
    std::vector<std::string> listing = list_dir(dir.path());
    std::string output = file_exists(dir / "a.f") ? read_file(dir / "a.f") : std::string();
    std::remove((dir / "a.f").c_str());
    Outcome outcome = classify(r, listing, output);
    if (outcome != Outcome::NotStarted) started = true;
    ASSERT_FALSE(outcome == Outcome::Other || (started && outcome == Outcome::NotStarted))
        << "data limit " << limit << ": exit status " << r.exit_status << ", signal " << r.term_signal
        << ", " << r.out.size() << " bytes on standard output, files " << testing::PrintToString(listing)
        << ", standard error:\n"
        << r.err;
    if (spans.empty() || spans.back().outcome != outcome) spans.push_back({outcome, limit, limit});
    spans.back().last_limit = limit;
    if (outcome == Outcome::Complete) break;
  }

  std::string figures;
  bool no_space = false, realloc_failure = false;
  for (const Span& span : spans) {
    figures += std::string(outcome_name(span.outcome)) + " " + std::to_string(span.first_limit / 1024) + "-" +
               std::to_string(span.last_limit / 1024) + " KiB; ";
    no_space = no_space || span.outcome == Outcome::NoSpace;
    realloc_failure = realloc_failure || span.outcome == Outcome::ReallocFailure;
  }
  std::printf("data limits: %s\n", figures.c_str());
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans.back().outcome, Outcome::Complete) << figures;
  EXPECT_TRUE(no_space) << figures;
  EXPECT_TRUE(realloc_failure) << figures;
}

}  // namespace
}  // namespace e2e
