// An output name that another process changes between the run's check of it
// and an open of it: the open file is what is checked and written, so a
// source linked in is never emptied or written, and a FIFO made there is
// refused without waiting for a reader. The change is made by a library
// loaded into the binary at the exact open (tests/shim/name_swap.cpp), as
// the unprivileged user, for whom the opens that follow a refused update
// are the ones taken.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_support.hpp"

namespace e2e {
namespace {

struct RaceCase {
  const char* what;
  const char* source;         // its name, also the operand when operands are given
  std::string text;           // the source's content
  const char* output;         // the output name that is changed
  mode_t output_mode;         // of its old file, owned by the user; 0: a link to nothing ("tgt")
  std::vector<std::string> swap;  // the name_swap settings, after UNITSPLIT_SWAP_NAME
  bool operands;
  std::string first_error_line;
};

const std::string FIXED_TEXT = "C     a comment line before the first header\n      subroutine a\n      x = 1\n      end\n"
                               "      function b(x)\n      end\n";
const std::string FREE_TEXT = "module a\nend module a\nmodule b\nend module b\n";

// Runs the unprivileged binary in `dir` on `source`, as an operand or
// named on standard input, with the name swap of `swap` at `output`.
RunResult run_with_swap(const TempDir& dir, const char* source, bool operands, const char* output,
                        const std::vector<std::string>& swap) {
  RunOptions options;
  options.cwd = dir.path();
  options.unprivileged = true;
  options.timeout_seconds = 30;
  if (operands)
    options.args = {source};
  else
    options.stdin_data = std::string(source) + "\n";
  options.environment = {"LD_PRELOAD=" + name_swap_shim(), std::string("UNITSPLIT_SWAP_NAME=") + output};
  options.environment.insert(options.environment.end(), swap.begin(), swap.end());
  return run_unitsplit(options);
}

TEST(OutputRaces, ANameChangedAfterItsCheckIsNeverWrittenOrWaitedOn) {
  E2E_REQUIRE_ROOT();
#ifdef UNITSPLIT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime must be the first library loaded: no other can be preloaded";
#endif
  const std::vector<std::string> to_source = {"UNITSPLIT_SWAP_MODE=write", "UNITSPLIT_SWAP_LINK=s.f"};
  const std::vector<RaceCase> cases = {
      // The old file may only be written: it is opened for writing alone,
      // which once emptied whatever the name designated by then.
      {"write-only old file, fixed form", "s.f", FIXED_TEXT, "a.f", 0200, to_source, true,
       "unitsplit: a.f: output file is a source of this run"},
      {"write-only old file, without operands", "s.f", FIXED_TEXT, "a.f", 0200, to_source, false,
       "open: output file is the source file"},
      {"write-only old file, free form", "s.f90", FREE_TEXT, "a.f90", 0200,
       {"UNITSPLIT_SWAP_MODE=write", "UNITSPLIT_SWAP_LINK=s.f90"}, true,
       "unitsplit: a.f90: output file is a source of this run"},
      // The old file may only be read: its name is opened again for the
      // first write (the first update open is the connection's own).
      {"read-only old file, fixed form", "s.f", FIXED_TEXT, "a.f", 0444,
       {"UNITSPLIT_SWAP_MODE=update", "UNITSPLIT_SWAP_AT=2", "UNITSPLIT_SWAP_LINK=s.f"}, true,
       "unitsplit: a.f: Permission denied"},
      {"read-only old file, without operands", "s.f", FIXED_TEXT, "a.f", 0444,
       {"UNITSPLIT_SWAP_MODE=update", "UNITSPLIT_SWAP_AT=2", "UNITSPLIT_SWAP_LINK=s.f"}, false,
       "write start: can't write file"},
      // A new file there may take the inode of the one removed, unless the
      // connection still holds it.
      {"read-only old file replaced by a new one", "s.f", FIXED_TEXT, "a.f", 0444,
       {"UNITSPLIT_SWAP_MODE=update", "UNITSPLIT_SWAP_AT=2", "UNITSPLIT_SWAP_NEW=1"}, true,
       "unitsplit: a.f: Permission denied"},
      // A link to nothing has its target made: a FIFO there meanwhile
      // would keep the open waiting for a reader.
      {"a FIFO where a link to nothing points", "s.f", FIXED_TEXT, "a.f", 0,
       {"UNITSPLIT_SWAP_MODE=write", "UNITSPLIT_SWAP_FIFO=tgt"}, true, "unitsplit: a.f: output file is a FIFO"},
      {"a FIFO where a link to nothing points, free form", "s.f90", FREE_TEXT, "a.f90", 0,
       {"UNITSPLIT_SWAP_MODE=write", "UNITSPLIT_SWAP_FIFO=tgt"}, true, "unitsplit: a.f90: output file is a FIFO"},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / c.source, c.text);
    set_owner(dir / c.source, UNPRIVILEGED_UID, UNPRIVILEGED_GID);
    if (c.output_mode != 0) {
      write_file(dir / c.output, "old\n");
      set_owner(dir / c.output, UNPRIVILEGED_UID, UNPRIVILEGED_GID);
      set_mode(dir / c.output, c.output_mode);
    } else {
      make_symlink("tgt", dir / c.output);
    }

    RunResult r = run_with_swap(dir, c.source, c.operands, c.output, c.swap);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_error_line);
    EXPECT_EQ(read_file(dir / c.source), c.text) << "the source was changed";
    if (c.swap.back() == "UNITSPLIT_SWAP_NEW=1") {
      EXPECT_EQ(read_file(dir / c.output), "") << "the new file was written";
    }
  }
}

// A file that turns up where a link to nothing points is an existing file
// like any other: it holds exactly the unit afterwards.
TEST(OutputRaces, AFileThatTurnsUpWhereALinkToNothingPointsIsEmptied) {
  E2E_REQUIRE_ROOT();
#ifdef UNITSPLIT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime must be the first library loaded: no other can be preloaded";
#endif
  for (bool operands : {true, false}) {
    SCOPED_TRACE(operands ? "with operands" : "without operands");
    TempDir dir;
    write_file(dir / "s.f", FIXED_TEXT);
    make_symlink("tgt", dir / "a.f");

    RunResult r = run_with_swap(dir, "s.f", operands, "a.f", {"UNITSPLIT_SWAP_MODE=write", "UNITSPLIT_SWAP_FILL=tgt"});

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "tgt"), "      subroutine a\n      x = 1\n      end\n");
  }
}

// The opens that do not wait on a FIFO still wait for a lease that another
// process holds on the file to be given up, and a signal still ends the run
// while they wait. The holder of the lease is this test.
TEST(OutputRaces, AnOutputUnderALeaseWaitsForItAndASignalEndsTheWait) {
  E2E_REQUIRE_ROOT();
  struct LeaseCase {
    const char* what;
    mode_t mode;   // of the old output, owned by the user
    bool signal;   // SIGTERM while the lease is held, which is then never given up
  };
  const LeaseCase cases[] = {
      {"write-only output, the lease given up", 0200, false},
      {"output that may be read and written, the lease given up", 0644, false},
      {"write-only output, SIGTERM while it waits", 0200, true},
      {"output that may be read and written, SIGTERM while it waits", 0644, true},
  };
  // The holder is told of a wanted open by SIGIO, whose default would end
  // this test.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &ignore, &saved);
  for (const LeaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "s.f", FIXED_TEXT);
    write_file(dir / "a.f", std::string(100, 'W'));
    set_owner(dir / "a.f", UNPRIVILEGED_UID, UNPRIVILEGED_GID);
    set_mode(dir / "a.f", c.mode);
    int held = open((dir / "a.f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (fcntl(held, F_SETLEASE, F_RDLCK) != 0) {
      int error = errno;
      close(held);
      sigaction(SIGIO, &saved, nullptr);
      GTEST_SKIP() << "no lease can be taken on a file here: " << std::strerror(error);
    }
    RunOptions options;
    options.cwd = dir.path();
    options.unprivileged = true;
    options.args = {"s.f"};
    Child child = spawn_unitsplit(options, false);
    // Long enough for the run to reach the open and wait there, far less
    // than the system lets a lease holder take (lease-break-time, 45 s by
    // default).
    usleep(300 * 1000);
    if (c.signal)
      kill(child.pid, SIGTERM);
    else
      fcntl(held, F_SETLEASE, F_UNLCK);
    RunResult r = finish(child, 10);
    close(held);
    if (!c.signal) {
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(dir / "a.f"), "      subroutine a\n      x = 1\n      end\n");
    } else {
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.term_signal, SIGTERM);
      EXPECT_EQ(read_file(dir / "a.f"), std::string(100, 'W'));
    }
  }
  sigaction(SIGIO, &saved, nullptr);
}

}  // namespace
}  // namespace e2e
