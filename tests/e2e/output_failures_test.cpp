// Output that cannot be stored or cannot even be started: a run that loses
// bytes of an output file never ends with status 0, a file of the output name
// that may not be written is left as it was, and a file that cannot be created
// is reported with the unit and the name concerned.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

enum class Sink { SizeLimit, OutputLinkToDevFull, StdoutToDevFull };

struct StoreCase {
  const char* label;
  Sink sink;
  long limit;  // RLIMIT_FSIZE for the run, -1 for none
  std::string source;
  std::string echoed;
  int error;
  // The state lines after the first; empty would leave them unchecked.
  std::string state;
  // The output file that lost bytes: what it would have held, and where.
  std::string file;
  std::string full_content;
  std::vector<std::string> listing;
};

constexpr long LIMIT = 100;
constexpr long BIG_LIMIT = 10000;

// The Line read that met the end of the source left its format; the source
// has been closed and has lost its name.
const std::string STATE_AT_LAST_CLOSE =
    "apparent state: unit 10 (unnamed)\n"
    "last format: (a)\n"
    "lately reading sequential formatted external IO\n";
// The Line read of a header line has finished and cleared its format.
const std::string STATE_AT_HEADER =
    "apparent state: unit 10 named src.txt\n"
    "lately reading sequential formatted external IO\n";
// A write of the unit's lines, one at a time or as a run, met the failure.
std::string state_while_writing(const std::string& name) {
  return "apparent state: unit 11 named " + name +
         "\n"
         "last format: (a)\n"
         "lately writing sequential formatted external IO\n";
}

// The same for either form: `ext` is the outputs' extension, ".f" or ".f90".
std::vector<StoreCase> store_cases(const std::string& ext) {
  // About 200 kB of output: more than any stream buffer holds, so bytes are
  // handed over while the unit is still being written.
  const std::string big = unit_text("big", 12000);
  // About 200 bytes: more than LIMIT, yet held in the buffer until the close.
  const std::string small = unit_text("small", 10);
  const std::string one = unit_text("one", 10);
  return {
      {"size limit passed while the unit is written", Sink::SizeLimit, BIG_LIMIT, big, echo_line("big" + ext), EFBIG,
       state_while_writing("big" + ext), "big" + ext, big, {"big" + ext, "src.txt"}},
      {"size limit passed only when the last file is closed", Sink::SizeLimit, LIMIT, small, echo_line("small" + ext),
       EFBIG, STATE_AT_LAST_CLOSE, "small" + ext, small, {"small" + ext, "src.txt"}},
      {"size limit passed when a file is closed at the next header", Sink::SizeLimit, LIMIT,
       one + unit_text("two", 1), echo_line("one" + ext), EFBIG, STATE_AT_HEADER, "one" + ext, one,
       {"one" + ext, "src.txt"}},
      {"output name linked to /dev/full, large unit", Sink::OutputLinkToDevFull, -1,
       unit_text("abc", 12000),
       echo_line("abc" + ext), ENOSPC, state_while_writing("abc" + ext), "", "", {"abc" + ext, "src.txt"}},
      {"output name linked to /dev/full, small unit", Sink::OutputLinkToDevFull, -1,
       unit_text("abc", 3),
       echo_line("abc" + ext), ENOSPC, STATE_AT_LAST_CLOSE, "", "", {"abc" + ext, "src.txt"}},
      {"standard output on /dev/full", Sink::StdoutToDevFull, -1, unit_text("abc", 3), "", ENOSPC,
       STATE_AT_LAST_CLOSE, "", "", {"abc" + ext, "src.txt"}},
  };
}

// Free form reads its source in windows, not line by line, yet reports
// each failure with the state lines that the line reads would leave. A
// file that replaces a longer one keeps the same bytes as a new one: it is
// cut where the stored bytes end, and no old byte stands after them.
TEST(OutputFailures, LostOutputBytesEndTheRunWithAWriteReport) {
  const bool have_dev_full = access("/dev/full", W_OK) == 0;
  bool skipped = false;
  std::string fresh_kept;
  for (bool free_form : {false, true})
  for (const StoreCase& c : store_cases(free_form ? ".f90" : ".f"))
  for (bool replacing : {false, true}) {
    if (replacing && c.file.empty()) continue;
    SCOPED_TRACE(std::string(free_form ? "free form: " : "fixed form: ") + c.label +
                 (replacing ? ", over a longer file" : ""));
    if (c.sink != Sink::SizeLimit && !have_dev_full) {
      skipped = true;
      continue;
    }
    TempDir dir;
    write_file(dir / "src.txt", c.source);
    if (replacing) write_file(dir / c.file, std::string(3 * c.full_content.size(), 'O') + "\n");
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "src.txt\n";
    if (free_form) options.args = {"--free"};
    options.file_size_limit = c.limit;
    const std::string abc = free_form ? "abc.f90" : "abc.f";
    if (c.sink == Sink::OutputLinkToDevFull) make_symlink("/dev/full", dir / abc);
    if (c.sink == Sink::StdoutToDevFull) options.stdout_path = "/dev/full";

    RunResult r = run_unitsplit(options);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, c.echoed);
    const std::string first = perror_line("write", c.error);
    if (c.state.empty()) {
      EXPECT_EQ(r.err.substr(0, first.size()), first) << r.err;
      EXPECT_TRUE(r.err.size() > first.size() && r.err.ends_with(" external IO\n")) << r.err;
    } else {
      EXPECT_EQ(r.err, first + c.state);
    }
    EXPECT_EQ(list_dir(dir.path()), c.listing);
    if (!c.file.empty()) {
      // Whatever reached the file is the start of the unit, up to the limit.
      std::string kept = read_file(dir / c.file);
      EXPECT_LE(static_cast<long>(kept.size()), options.file_size_limit);
      EXPECT_LT(kept.size(), c.full_content.size());
      EXPECT_EQ(kept, c.full_content.substr(0, kept.size()));
      if (!replacing) {
        fresh_kept = kept;
      } else {
        EXPECT_EQ(kept.size(), fresh_kept.size()) << "not the bytes a new file keeps";
      }
    }
    if (c.sink == Sink::OutputLinkToDevFull) {
      EXPECT_EQ(link_target(dir / abc), "/dev/full");
    }
    if (c.sink == Sink::StdoutToDevFull) {
      // The output file itself is complete; only the echo lines were lost.
      EXPECT_EQ(read_file(dir / abc), c.source);
    }
  }
  if (skipped) GTEST_SKIP() << "no writable /dev/full: its cases did not run";
}

struct UnwritableCase {
  const char* label;
  bool directory;
  mode_t mode;
  bool unprivileged;
  bool after_another_unit;  // abc is the second unit, not the first
};

TEST(OutputFailures, UnwritableOutputNameIsEchoedThenRefused) {
  const UnwritableCase cases[] = {
      {"a directory of the output name", true, 0755, false, true},
      {"a directory of the output name, unprivileged", true, 0755, true, true},
      {"an existing file the user may read but not write", false, 0644, true, true},
      {"an existing read-only file, the first unit", false, 0444, true, false},
  };
  const std::string first_unit = unit_text("first", 2);
  const std::string old_content = "old content\n";
  int skipped = 0;
  for (const UnwritableCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.unprivileged && !can_run_unprivileged()) {
      ++skipped;
      continue;
    }
    TempDir dir;
    const std::string before_abc = c.after_another_unit ? first_unit : "";
    write_file(dir / "src.txt", before_abc + unit_text("abc", 2));
    if (c.directory) {
      make_dir(dir / "abc.f", c.mode);
    } else {
      write_file(dir / "abc.f", old_content);
      set_mode(dir / "abc.f", c.mode);
    }
    struct stat before = stat_of(dir / "abc.f");

    RunResult r = run_in(dir.path(), "src.txt", c.unprivileged);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, (c.after_another_unit ? echo_line("first.f") : "") + echo_line("abc.f"));
    EXPECT_EQ(r.err,
              "write start: can't write file\n"
              "apparent state: unit 11 named abc.f\n"
              "last format: (a)\n"
              "lately writing sequential formatted external IO\n");
    if (c.after_another_unit) {
      EXPECT_EQ(read_file(dir / "first.f"), first_unit);
    }
    struct stat after = stat_of(dir / "abc.f");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    if (c.directory) {
      EXPECT_EQ(list_dir(dir / "abc.f"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(read_file(dir / "abc.f"), old_content);
    }
    std::vector<std::string> listing = {"abc.f", "src.txt"};
    if (c.after_another_unit) listing.insert(listing.begin() + 1, "first.f");
    EXPECT_EQ(list_dir(dir.path()), listing);
  }
  if (skipped > 0) GTEST_SKIP() << NEEDS_ROOT << ": " << skipped << " of its cases did not run";
}

TEST(OutputFailures, OutputFileThatCannotBeCreatedIsReported) {
  E2E_REQUIRE_ROOT();
  struct CreateCase {
    const char* label;
    std::string source;
    std::string name;
    // Connect keeps the direction of the operation before it: the Line read
    // of the header, or the writing of the numbered name.
    const char* direction;
    // The directory, owned by root, is closed to user 65534 by its owner or
    // by its mode.
    mode_t directory_mode;
  };
  const CreateCase cases[] = {
      {"a named unit", "      subroutine abc(x)\n      end\n", "abc.f", "reading", 0755},
      {"a unit without a name, after a comment", "c comment\n      block data\n      end\n", "z00001.f", "writing",
       0555},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    make_dir(dir / "closed", 0755);
    write_file(dir / "closed/src.f", c.source);
    set_mode(dir / "closed/src.f", 0644);
    set_mode(dir / "closed", c.directory_mode);

    RunResult r = run_in(dir / "closed", "src.f", true);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, perror_line("open", EACCES) + "apparent state: unit 11 named " + c.name + "\n" + "lately " +
                         c.direction + " sequential formatted external IO\n");
    EXPECT_EQ(list_dir(dir / "closed"), std::vector<std::string>{"src.f"});
    EXPECT_EQ(read_file(dir / "closed/src.f"), c.source);
  }
}

}  // namespace
}  // namespace e2e
