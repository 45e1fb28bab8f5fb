// Standard output a pipe (or a terminal) whose reader has stopped: the run
// waits for room for its echo lines, a handled signal still ends it there
// with every output file as far as it was handed over and the names held
// handed over where there is room, and without a signal it goes on once the
// pipe is drained.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "process_watch.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int UNITS = 3000;

std::string unit_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "u%05d", i);
  return name;
}

std::string unit_of(int i) { return "      subroutine " + unit_name(i) + "\n      x = 1\n      end\n"; }

std::string source_of_units(int count = UNITS) {
  std::string source;
  for (int i = 1; i <= count; ++i) source += unit_of(i);
  return source;
}

std::string all_echo_lines() {
  std::string out;
  for (int i = 1; i <= UNITS; ++i) out += echo_line(unit_name(i) + ".f");
  return out;
}

// What is left in a pipe of a child that has ended.
std::string drain(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return bytes;
    }
  }
}

// The run is stopped with standard output full: it waits in ppoll for room.
::testing::AssertionResult stalled(const Child& child) {
  bool waiting = within(30s, [&] { return blocked_in(child.pid) == SYS_ppoll && unread_bytes(child.stdout_fd) > 0; });
  if (!waiting) return ::testing::AssertionFailure() << "the run never settled waiting for standard output";
  return ::testing::AssertionSuccess();
}

// The output files are u00001.f to u0000k.f, all complete but the last, which
// holds a beginning of its unit (nothing, when its echo line was waiting).
void expect_files_as_far_as_handed_over(const TempDir& dir) {
  std::vector<std::string> names = list_dir(dir.path());
  ASSERT_FALSE(names.empty());
  ASSERT_EQ(names.front(), "s.f");
  names.erase(names.begin());
  ASSERT_FALSE(names.empty()) << "no output file was made";
  for (std::size_t k = 0; k < names.size(); ++k) {
    int i = static_cast<int>(k) + 1;
    ASSERT_EQ(names[k], unit_name(i) + ".f");
    std::string content = read_file(dir / names[k]);
    if (k + 1 < names.size()) {
      EXPECT_EQ(content, unit_of(i));
    } else {
      EXPECT_EQ(content, unit_of(i).substr(0, content.size()));
    }
  }
}

// A run splitting `source` as s.f in `dir`, its standard output a pipe that
// the test does not read.
Child spawn_on(const TempDir& dir, const std::string& source) {
  write_file(dir / "s.f", source);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "s.f\n";
  return spawn_unitsplit(options, false);
}

// A run splitting `count` units as s.f in `dir`, named on standard input or
// as its operand; standard output `stdout_fd`, or a pipe for -1.
Child spawn_splitting(const TempDir& dir, int count, bool operand_form, int stdout_fd) {
  write_file(dir / "s.f", source_of_units(count));
  RunOptions options;
  options.cwd = dir.path();
  if (operand_form)
    options.args = {"s.f"};
  else
    options.stdin_data = "s.f\n";
  options.stdout_fd = stdout_fd;
  return spawn_unitsplit(options, false);
}

// Exactly the bytes a pipe holds now, without waiting for more.
std::string take_what_is_there(int fd) {
  std::string bytes;
  int left = unread_bytes(fd);
  char buffer[65536];
  while (left > 0) {
    ssize_t n = read(fd, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(left)));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    left -= static_cast<int>(n);
  }
  return bytes;
}

// The status of the run once it has ended, waited for at most 10 s (a
// bound, so that a run that never ends fails the test); -1 for a run that
// went on, which is then killed.
int ended_or_killed(Child& child) {
  int status = ended_within(child.pid, 10s);
  if (status == -1) {
    kill(child.pid, SIGKILL);
    finish(child, 10);
  }
  return status;
}

struct StallCase {
  int number;
  const char* name;
  const char* message;
};

TEST(StalledOutput, AHandledSignalEndsTheRunWhileStandardOutputTakesNothing) {
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the wait cannot be seen";
  const StallCase cases[] = {
      {SIGTERM, "SIGTERM", "Killed\n"}, {SIGINT, "SIGINT", "Interrupt\n"}, {SIGQUIT, "SIGQUIT", "Quit signal\n"}};
  const std::string source = source_of_units();
  const std::string echoes = all_echo_lines();
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Child child = spawn_on(dir, source);
    ASSERT_TRUE(stalled(child));

    kill(child.pid, c.number);
    int status = ended_or_killed(child);
    ASSERT_NE(status, -1) << "the run went on waiting after " << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out = drain(child.stdout_fd);
    std::string err = drain(child.stderr_fd);
    close(child.stdout_fd);
    close(child.stderr_fd);
    EXPECT_EQ(err, c.message);
    EXPECT_LT(out.size(), echoes.size());
    EXPECT_EQ(out, echoes.substr(0, out.size()));
    expect_files_as_far_as_handed_over(dir);
  }
}

// A pseudo-terminal for standard output whose master the test reads; the
// slave passes bytes as they are written.
struct OutputTerminal {
  int master = -1;
  int slave = -1;
  OutputTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name != nullptr) slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (slave < 0 || tcgetattr(slave, &mode) != 0) return;
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);
  }
  ~OutputTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // What it has been given and not yet read, waiting a moment for more.
  std::string take() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0) return bytes;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return bytes;  // EIO once the slave is closed everywhere
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

// The names waiting for room are held, not dropped, while the run waits:
// a signal that finds room again hands every one of them over, so no file
// the run made is left without its name. On a pipe the names go in large
// writes, on a terminal a line at a time.
TEST(StalledOutput, ASignalThatFindsRoomHandsOverEveryNameHeld) {
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the wait cannot be seen";
  for (bool on_terminal : {false, true}) {
    for (bool operand_form : {false, true}) {
      SCOPED_TRACE(std::string(on_terminal ? "a terminal" : "a pipe") +
                   (operand_form ? ", with an operand" : ", without operands"));
      OutputTerminal terminal;
      if (on_terminal && terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
      TempDir dir;
      // Names without padding fill a pipe only after many more units.
      Child child = spawn_splitting(dir, operand_form && !on_terminal ? 10 * UNITS : UNITS, operand_form,
                                    on_terminal ? terminal.slave : -1);
      const int shown = on_terminal ? terminal.master : child.stdout_fd;
      if (on_terminal) {
        close(terminal.slave);
        terminal.slave = -1;
      }
      ASSERT_TRUE(within(30s, [&] { return blocked_in(child.pid) == SYS_ppoll && unread_bytes(shown) > 0; }))
          << "the run never settled waiting for standard output";
      // Stopped, the run finds room and the signal at once when it goes on.
      kill(child.pid, SIGSTOP);
      int stopped = 0;
      ASSERT_EQ(waitpid(child.pid, &stopped, WUNTRACED), child.pid);
      ASSERT_TRUE(WIFSTOPPED(stopped));
      std::string out = on_terminal ? terminal.take() : take_what_is_there(shown);
      kill(child.pid, SIGTERM);
      kill(child.pid, SIGCONT);
      int status = ended_or_killed(child);
      ASSERT_NE(status, -1) << "the run went on after SIGTERM";
      out += on_terminal ? terminal.take() : drain(shown);
      std::string err = drain(child.stderr_fd);
      close(child.stdout_fd);
      close(child.stderr_fd);
      if (operand_form) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_EQ(err, "");
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_EQ(err, "Killed\n");
      }
      std::vector<std::string> made = list_dir(dir.path());
      ASSERT_FALSE(made.empty());
      made.erase(made.begin());  // s.f
      std::string names;
      for (const std::string& name : made) names += operand_form ? name + "\n" : echo_line(name);
      EXPECT_EQ(out, names) << made.size() << " files made";
      expect_files_as_far_as_handed_over(dir);
    }
  }
}

// A reader that took some bytes and stalled again leaves room for part of
// what the run holds: the run hands over whole lines as they fit, so a
// signal then leaves standard output with whole lines only.
TEST(StalledOutput, ASignalAfterTheReaderTookSomeLeavesWholeLines) {
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the wait cannot be seen";
  for (bool operand_form : {false, true}) {
    SCOPED_TRACE(operand_form ? "with an operand" : "without operands");
    TempDir dir;
    const int count = operand_form ? 10 * UNITS : UNITS;
    Child child = spawn_splitting(dir, count, operand_form, -1);
    ASSERT_TRUE(stalled(child));
    // Room for a part of a write that does not end at a line end.
    std::string out;
    char buffer[10000];
    while (out.size() < sizeof buffer) {
      ssize_t n = read(child.stdout_fd, buffer, sizeof buffer - out.size());
      ASSERT_GT(n, 0);
      out.append(buffer, static_cast<std::size_t>(n));
    }
    // Blocked again, in a wait or in a write, and taking no more.
    int unread = -1;
    ASSERT_TRUE(within(30s, [&] {
      long call = blocked_in(child.pid);
      if (call != SYS_ppoll && call != SYS_write) return false;
      int before = unread;
      unread = unread_bytes(child.stdout_fd);
      std::this_thread::sleep_for(20ms);
      return unread == before && unread == unread_bytes(child.stdout_fd);
    })) << "the run never stalled again";
    kill(child.pid, SIGTERM);
    int status = ended_or_killed(child);
    ASSERT_NE(status, -1) << "the run went on after SIGTERM";
    out += drain(child.stdout_fd);
    drain(child.stderr_fd);
    close(child.stdout_fd);
    close(child.stderr_fd);
    std::string names;
    for (int i = 1; i <= count; ++i) names += operand_form ? unit_name(i) + ".f\n" : echo_line(unit_name(i) + ".f");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "a line was handed over in part";
    EXPECT_EQ(out, names.substr(0, out.size()));
    expect_files_as_far_as_handed_over(dir);
  }
}

TEST(StalledOutput, WithoutASignalTheRunWaitsThenCompletes) {
  if (!proc_syscall_readable()) GTEST_SKIP() << "/proc/<pid>/syscall is missing: the wait cannot be seen";
  TempDir dir;
  Child child = spawn_on(dir, source_of_units());
  ASSERT_TRUE(stalled(child));
  // Still waiting a moment later: nothing ends the run while output waits.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(blocked_in(child.pid), SYS_ppoll);

  RunResult r = finish(child, 120);

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, all_echo_lines());
  std::vector<std::string> names = list_dir(dir.path());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(UNITS) + 1);
  for (int i = 1; i <= UNITS; ++i) ASSERT_EQ(read_file(dir / (unit_name(i) + ".f")), unit_of(i)) << i;
}

}  // namespace
}  // namespace e2e
