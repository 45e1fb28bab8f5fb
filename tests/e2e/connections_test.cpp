// How the splitter connects its files: output files replaced in place (same
// inode, mode, owner and links, cut back to what was written), links followed,
// new files made under the creation mask, the source never overwritten, and
// sources that are not plain readable files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

// One unit whose file is far shorter than a 10000-byte old file and far
// longer than a 4-byte one.
const std::string NEW_ABC = unit_text("abc", 3);

struct InPlaceCase {
  const char* label;
  std::string old_content;
};

TEST(Connections, ExistingOutputIsReplacedInPlace) {
  const InPlaceCase cases[] = {
      {"longer old file is cut back", std::string(10000, 'X')},
      {"shorter old file grows", "old\n"},
      {"old file of the same length", std::string(NEW_ABC.size(), 'Y')},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "src.txt", NEW_ABC);
    write_file(dir / "abc.f", c.old_content);
    set_mode(dir / "abc.f", 0640);
    // A file made anew would belong to the running user, not to this owner.
    if (geteuid() == 0) set_owner(dir / "abc.f", 1234, 4321);
    make_hard_link(dir / "abc.f", dir / "other-name");
    struct stat before = stat_of(dir / "abc.f");

    RunResult r = run_in(dir.path(), "src.txt");

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo_line("abc.f"));
    EXPECT_EQ(read_file(dir / "abc.f"), NEW_ABC);
    EXPECT_EQ(read_file(dir / "other-name"), NEW_ABC);
    struct stat after = stat_of(dir / "abc.f");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(stat_of(dir / "other-name").st_ino, before.st_ino);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"abc.f", "other-name", "src.txt"}));
  }
}

// Reads the pseudo-terminal until a whole line has come, "" if the other side
// closed first.
std::string read_terminal_line(int master) {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(master, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    line += c;
    if (c == '\n') return line;
  }
}

TEST(Connections, OldContentStaysUntilTheOutputIsClosed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
  must(grantpt(master) != 0 || unlockpt(master) != 0 ? -1 : 0, "pseudo-terminal set-up");
  must(fcntl(master, F_SETFD, FD_CLOEXEC), "fcntl");
  const char* terminal = ptsname(master);
  if (terminal == nullptr) FAIL() << "ptsname: " << std::strerror(errno);
  TempDir dir;
  const std::string old_content(10000, 'X');
  write_file(dir / "abc.f", old_content);
  must(mkfifo((dir / "pipe.f").c_str(), 0644), "mkfifo");
  // Opened for reading and writing, the FIFO neither blocks this process nor
  // loses what is written before the splitter opens it; closing it ends the
  // source, provided the splitter does not inherit it.
  int source = open((dir / "pipe.f").c_str(), O_RDWR | O_CLOEXEC);
  must(source < 0 ? -1 : 0, "open FIFO");
  const std::string head = "      subroutine abc\n      x = 1\n";
  must(write(source, head.data(), head.size()) == static_cast<ssize_t>(head.size()) ? 0 : -1, "write FIFO");

  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "pipe.f\n";
  // On a terminal each echo line shows at once: once it has come, the file
  // has been connected and its first lines handed to the stream.
  options.stdout_path = terminal;
  Child child = spawn_unitsplit(options, false);
  std::string echoed = read_terminal_line(master);
  std::string during = read_file(dir / "abc.f");
  const std::string tail = "      end\n";
  must(write(source, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size()) ? 0 : -1, "write FIFO");
  close(source);
  RunResult r = finish(child);
  close(master);

  std::string expected_echo = echo_line("abc.f");
  expected_echo.insert(expected_echo.size() - 1, "\r");  // the terminal's line end
  EXPECT_EQ(echoed, expected_echo);
  EXPECT_EQ(during.size(), old_content.size());
  EXPECT_TRUE(during == old_content) << "the old content went before the new was complete";
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "abc.f"), head + tail);
}

TEST(Connections, SymbolicLinkAsOutputNameIsFollowed) {
  struct LinkCase {
    const char* label;
    bool target_exists;
  };
  const LinkCase cases[] = {{"link to an existing longer file", true}, {"dangling link", false}};
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "src.txt", NEW_ABC);
    if (c.target_exists) write_file(dir / "target.txt", std::string(5000, 'Z'));
    make_symlink("target.txt", dir / "abc.f");

    RunResult r = run_in(dir.path(), "src.txt");

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo_line("abc.f"));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir / "abc.f").st_mode)) << "the link itself was replaced";
    EXPECT_EQ(link_target(dir / "abc.f"), "target.txt");
    EXPECT_EQ(read_file(dir / "target.txt"), NEW_ABC);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"abc.f", "src.txt", "target.txt"}));
  }
}

TEST(Connections, NewFileModeIsFullModeLessCreationMask) {
  struct MaskCase {
    mode_t mask;
    mode_t expected;
  };
  const MaskCase cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}, {0222, 0444}};
  for (const MaskCase& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    TempDir dir;
    write_file(dir / "src.txt", NEW_ABC);
    RunResult r;
    {
      UmaskScope scope(c.mask);
      r = run_in(dir.path(), "src.txt");
    }
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "abc.f"), NEW_ABC);
    EXPECT_EQ(permission_bits(dir / "abc.f"), c.expected);
  }
}

TEST(Connections, WriteOnlyExistingOutputIsEmptiedAndWritten) {
  E2E_REQUIRE_ROOT();
  struct WriteOnlyCase {
    const char* label;
    uid_t owner;
    mode_t mode;
  };
  const WriteOnlyCase cases[] = {
      {"owned by the user, mode 0200", UNPRIVILEGED_UID, 0200},
      {"owned by root, writable by all, mode 0222", 0, 0222},
  };
  for (const WriteOnlyCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "src.txt", NEW_ABC);
    write_file(dir / "abc.f", std::string(8000, 'W'));
    set_owner(dir / "abc.f", c.owner, c.owner);
    set_mode(dir / "abc.f", c.mode);
    struct stat before = stat_of(dir / "abc.f");

    RunResult r = run_in(dir.path(), "src.txt", true);

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo_line("abc.f"));
    EXPECT_EQ(read_file(dir / "abc.f"), NEW_ABC);
    struct stat after = stat_of(dir / "abc.f");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

TEST(Connections, SameNameTwiceLeavesOnlyTheLaterUnit) {
  TempDir dir;
  const std::string later = "      subroutine dup(b)\n      end\n";
  write_file(dir / "src.txt", unit_text("dup", 50) + later);

  RunResult r = run_in(dir.path(), "src.txt");

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_line("dup.f") + echo_line("dup.f"));
  EXPECT_EQ(read_file(dir / "dup.f"), later);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"dup.f", "src.txt"}));
}

// The source holds a unit "first", whose file is completed at the next
// header, and then a unit "abc", whose output name reaches the source.
const std::string FIRST_UNIT = "      subroutine first\n      x = 1\n      end\n";
const std::string SELF_SOURCE = FIRST_UNIT + "      subroutine abc\n      y = 2\n      end\n";

TEST(Connections, OutputNameDesignatingTheSourceIsRefused) {
  struct SelfCase {
    const char* label;
    std::function<void(const TempDir&)> setup;
    std::string value;                // the source name on standard input
    std::vector<std::string> names;   // every name left behind that shows the source
    std::vector<std::string> listing;
  };
  const std::vector<SelfCase> cases = {
      {"source abc.f split in its own directory",
       [](const TempDir& d) { write_file(d / "abc.f", SELF_SOURCE); },
       "abc.f",
       {"abc.f"},
       {"abc.f", "first.f"}},
      {"source named through another directory",
       [](const TempDir& d) {
         write_file(d / "abc.f", SELF_SOURCE);
         make_dir(d / "sub", 0755);
       },
       "'./sub/../abc.f'",
       {"abc.f"},
       {"abc.f", "first.f", "sub"}},
      {"source named by a symbolic link to abc.f",
       [](const TempDir& d) {
         write_file(d / "abc.f", SELF_SOURCE);
         make_symlink("abc.f", d / "link.txt");
       },
       "link.txt",
       {"abc.f", "link.txt"},
       {"abc.f", "first.f", "link.txt"}},
      {"source named by a hard link to abc.f",
       [](const TempDir& d) {
         write_file(d / "abc.f", SELF_SOURCE);
         make_hard_link(d / "abc.f", d / "hard.txt");
       },
       "hard.txt",
       {"abc.f", "hard.txt"},
       {"abc.f", "first.f", "hard.txt"}},
      {"output name is a symbolic link to the source",
       [](const TempDir& d) {
         write_file(d / "src.txt", SELF_SOURCE);
         make_symlink("src.txt", d / "abc.f");
       },
       "src.txt",
       {"src.txt", "abc.f"},
       {"abc.f", "first.f", "src.txt"}},
      {"output name is a hard link to the source",
       [](const TempDir& d) {
         write_file(d / "src.txt", SELF_SOURCE);
         make_hard_link(d / "src.txt", d / "abc.f");
       },
       "src.txt",
       {"src.txt", "abc.f"},
       {"abc.f", "first.f", "src.txt"}},
  };
  // The Line read of the header line has finished, clearing its format; the
  // connection then names unit 11 and the output name.
  const std::string expected_err =
      "open: output file is the source file\n"
      "apparent state: unit 11 named abc.f\n"
      "lately reading sequential formatted external IO\n";
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.setup(dir);

    RunResult r = run_in(dir.path(), c.value);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(r.out, echo_line("first.f"));
    for (const std::string& name : c.names) EXPECT_EQ(read_file(dir / name), SELF_SOURCE) << name;
    EXPECT_EQ(read_file(dir / "first.f"), FIRST_UNIT);
    EXPECT_EQ(list_dir(dir.path()), c.listing);
  }
}

TEST(Connections, ReadOnlySourceSplitsNormally) {
  E2E_REQUIRE_ROOT();
  TempDir dir;
  const std::string source = unit_text("one", 2) + unit_text("two", 1);
  write_file(dir / "src.f", source);
  set_mode(dir / "src.f", 0444);

  RunResult r = run_in(dir.path(), "src.f", true);

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_line("one.f") + echo_line("two.f"));
  EXPECT_EQ(read_file(dir / "one.f"), unit_text("one", 2));
  EXPECT_EQ(read_file(dir / "two.f"), unit_text("two", 1));
  EXPECT_EQ(read_file(dir / "src.f"), source);
  EXPECT_EQ(permission_bits(dir / "src.f"), 0444u);
}

TEST(Connections, WriteOnlySourceIsRefusedAndLeftAlone) {
  E2E_REQUIRE_ROOT();
  TempDir dir;
  const std::string source = unit_text("one", 2);
  write_file(dir / "src.f", source);
  set_owner(dir / "src.f", UNPRIVILEGED_UID, UNPRIVILEGED_GID);
  set_mode(dir / "src.f", 0200);
  struct stat before = stat_of(dir / "src.f");

  RunResult r = run_in(dir.path(), "src.f", true);

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, perror_line("open", EACCES) +
                       "apparent state: unit 10 named src.f\n"
                       "last format: list io\n"
                       "lately reading direct formatted external IO\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / "src.f"), source);
  struct stat after = stat_of(dir / "src.f");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"src.f"});
}

// Two units, together larger than a pipe's buffer, so the source is read
// while the writer is still writing it.
std::string streamed_source() { return unit_text("first", 3000) + unit_text("second", 2000); }

void expect_streamed_split(const RunResult& r, const TempDir& dir, const std::vector<std::string>& others) {
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_line("first.f") + echo_line("second.f"));
  EXPECT_EQ(read_file(dir / "first.f"), unit_text("first", 3000));
  EXPECT_EQ(read_file(dir / "second.f"), unit_text("second", 2000));
  std::vector<std::string> listing = others;
  listing.push_back("first.f");
  listing.push_back("second.f");
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(list_dir(dir.path()), listing);
}

TEST(Connections, FifoSourceEndsAtItsWritersClose) {
  TempDir dir;
  must(mkfifo((dir / "pipe.f").c_str(), 0644), "mkfifo");
  const std::string source = streamed_source();
  pid_t writer = fork();
  if (writer < 0) FAIL() << "fork: " << std::strerror(errno);
  if (writer == 0) {
    int fd = open((dir / "pipe.f").c_str(), O_WRONLY);
    if (fd < 0) _exit(2);
    std::size_t done = 0;
    while (done < source.size()) {
      ssize_t n = write(fd, source.data() + done, source.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(close(fd) == 0 ? 0 : 4);
  }

  RunResult r = run_in(dir.path(), "pipe.f");

  // Should the run have ended without opening the FIFO, the writer is still
  // waiting for a reader; give it one so that it can end.
  int unblock = open((dir / "pipe.f").c_str(), O_RDONLY | O_NONBLOCK);
  int status = 0;
  waitpid(writer, &status, 0);
  if (unblock >= 0) close(unblock);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  expect_streamed_split(r, dir, {"pipe.f"});
}

TEST(Connections, InheritedPipeNamedThroughDevFdEndsAtItsWritersClose) {
  if (access("/dev/fd/0", F_OK) != 0) GTEST_SKIP() << "no /dev/fd on this system";
  TempDir dir;
  int ends[2];
  must(pipe2(ends, O_CLOEXEC), "pipe2");
  // Only the read end reaches the child; it sees the end of the data when
  // this process closes the write end.
  must(fcntl(ends[0], F_SETFD, 0), "fcntl");
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "'/dev/fd/" + std::to_string(ends[0]) + "'\n";
  Child child = spawn_unitsplit(options, false);
  close(ends[0]);
  const std::string source = streamed_source();
  signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < source.size()) {
    ssize_t n = write(ends[1], source.data() + done, source.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(ends[1]);
  RunResult r = finish(child);

  EXPECT_EQ(done, source.size()) << "the splitter stopped reading early";
  expect_streamed_split(r, dir, {});
}

TEST(Connections, DirectoryAsSourceIsAReadFailure) {
  TempDir dir;
  make_dir(dir / "sub", 0755);
  write_file(dir / "sub/inner.f", unit_text("inner", 1));

  RunResult r = run_in(dir.path(), "sub");

  EXPECT_EQ(r.exit_status, 1);
  // The failure comes in the transfer of the first Line read, before its
  // finish could clear the format.
  EXPECT_EQ(r.err, perror_line("read", EISDIR) +
                       "apparent state: unit 10 named sub\n"
                       "last format: (a)\n"
                       "lately reading sequential formatted external IO\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(list_dir(dir / "sub"), std::vector<std::string>{"inner.f"});
}

}  // namespace
}  // namespace e2e
