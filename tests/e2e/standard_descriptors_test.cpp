// Standard descriptors closed when the run starts stay closed for the run:
// reads and writes of them fail, and no file the run opens ever takes their
// number, so echo lines and reports never land inside an output file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "harness.hpp"
#include "process_watch.hpp"

namespace e2e {
namespace {

const std::string UNIT =
    "      subroutine alpha(x)\n"
    "      x = 1\n"
    "      end\n";

struct ClosedCase {
  const char* label;
  std::vector<int> closed;
  std::string source;     // written as s.f
  std::string stdin_data;
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> listing;
  std::string alpha;      // what alpha.f must hold, when it is made
};

std::vector<ClosedCase> closed_cases() {
  const std::string at_the_end =
      "apparent state: unit 10 (unnamed)\n"
      "last format: (a)\n"
      "lately reading sequential formatted external IO\n";
  return {
      {"standard input closed: no name can be read", {0}, UNIT, "s.f\n", 1, "",
       "list in: end of file\n"
       "apparent state: unit 5 (unnamed)\n"
       "last format: list io\n"
       "lately reading direct formatted external IO\n",
       {"s.f"}, ""},
      {"standard output closed: the echo lines are lost and the end says so", {1}, UNIT, "s.f\n", 1, "",
       perror_line("write", EBADF) + at_the_end, {"alpha.f", "s.f"}, UNIT},
      {"standard error closed: a complete run", {2}, UNIT, "s.f\n", 0, echo_line("alpha.f"), "",
       {"alpha.f", "s.f"}, UNIT},
      {"standard error closed: the report is lost, not written into a file", {2},
       UNIT + "      subroutine beta\n      end\n", "s.f\n", 1, echo_line("alpha.f") + echo_line("beta.f"), "",
       {"alpha.f", "beta.f", "s.f"}, UNIT},
      {"standard output and error closed", {1, 2}, UNIT, "s.f\n", 1, "", "", {"alpha.f", "s.f"}, UNIT},
  };
}

TEST(StandardDescriptors, ClosedAtTheStartStayClosedForTheRun) {
  for (const ClosedCase& c : closed_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "s.f", c.source);
    // beta.f is a directory: the first write to it ends the run with a report.
    if (c.source.find("beta") != std::string::npos) {
      ASSERT_EQ(mkdir((dir / "beta.f").c_str(), 0755), 0);
    }
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = c.stdin_data;
    options.closed_fds = c.closed;

    RunResult r = run_unitsplit(options);

    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(list_dir(dir.path()), c.listing);
    if (!c.alpha.empty()) {
      EXPECT_EQ(read_file(dir / "alpha.f"), c.alpha);
    }
    EXPECT_EQ(read_file(dir / "s.f"), c.source);
  }
}

// With standard output and error closed, the message of
// a signal that ends the run in the middle of a unit goes nowhere, and the
// file being written holds exactly the lines handed over.
TEST(StandardDescriptors, ASignalsMessageNeverLandsInAnOutputFile) {
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the wait cannot be seen";
  TempDir dir;
  const std::string fifo = dir / "s.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "s.fifo\n";
  options.closed_fds = {1, 2};
  Child child = spawn_unitsplit(options, false);
  int writer = fifo_writer(fifo);
  ASSERT_GE(writer, 0) << "the run never opened its source";
  ASSERT_EQ(write(writer, UNIT.data(), UNIT.size()), static_cast<ssize_t>(UNIT.size()));
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
    return blocked_in(child.pid) == SYS_ppoll && unread_bytes(writer) == 0;
  })) << "the run never settled waiting for more of its source";

  kill(child.pid, SIGTERM);
  RunResult r = finish(child, 60);
  close(writer);

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"alpha.f", "s.fifo"}));
  EXPECT_EQ(read_file(dir / "alpha.f"), UNIT);
}

}  // namespace
}  // namespace e2e
