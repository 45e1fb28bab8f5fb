// An output name that another process changes between the run's check of it
// and an open of it: the open file is what is checked and written, so a
// source linked in is never emptied or written, and a FIFO made there is
// refused without waiting for a reader. The change is made by a library
// loaded into the binary at the exact open (tests/shim/name_swap.cpp), as
// the unprivileged user, for whom the opens that follow a refused update
// are the ones taken.

#include <gtest/gtest.h>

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
    RunOptions options;
    options.cwd = dir.path();
    options.unprivileged = true;
    options.timeout_seconds = 30;
    if (c.operands)
      options.args = {c.source};
    else
      options.stdin_data = std::string(c.source) + "\n";
    options.environment = {"LD_PRELOAD=" + name_swap_shim(), std::string("UNITSPLIT_SWAP_NAME=") + c.output};
    options.environment.insert(options.environment.end(), c.swap.begin(), c.swap.end());

    RunResult r = run_unitsplit(options);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_error_line);
    EXPECT_EQ(read_file(dir / c.source), c.text) << "the source was changed";
  }
}

}  // namespace
}  // namespace e2e
