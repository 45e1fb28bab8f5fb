// Handled signals end to end. The run reads its source from a FIFO that the
// test feeds, so the moment of the signal is fixed by what the run has been
// handed: the test waits until the tool has taken every byte and sits blocked
// waiting for more, and only then sends the signal. The stress test at the end
// sends one signal at an arbitrary moment of a long run instead, and checks
// what must hold whenever it comes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait on the child is bounded by this; running into it is a failure.
constexpr auto SETTLE_LIMIT = std::chrono::seconds(30);
constexpr int FINISH_LIMIT_SECONDS = 60;

std::uint64_t signal_bit(int number) { return std::uint64_t{1} << (number - 1); }

// The tool catches these from the start of its run, whatever it inherited.
const std::uint64_t ALWAYS_CAUGHT =
    signal_bit(SIGFPE) | signal_bit(SIGABRT) | signal_bit(SIGTRAP) | signal_bit(SIGTERM);

bool proc_syscall_available() { return access("/proc/self/syscall", R_OK) == 0; }

std::string read_proc(pid_t pid, const char* entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + entry);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The mask of caught signals from /proc/<pid>/status.
std::uint64_t caught_signals(pid_t pid) {
  std::istringstream status(read_proc(pid, "status"));
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

// The number and first argument of the system call the child is blocked in,
// or false while it runs.
bool blocked_syscall(pid_t pid, long& number, unsigned long& first_argument) {
  std::istringstream fields(read_proc(pid, "syscall"));
  std::string name, argument;
  if (!(fields >> name >> argument)) return false;
  if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  number = std::stol(name);
  first_argument = std::stoul(argument, nullptr, 16);
  return true;
}

template <typename Condition>
bool wait_for(Condition condition) {
  auto deadline = Clock::now() + SETTLE_LIMIT;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    usleep(200);
  }
  return true;
}

bool wait_for_handlers(pid_t pid) {
  return wait_for([&] { return (caught_signals(pid) & ALWAYS_CAUGHT) == ALWAYS_CAUGHT; });
}

int bytes_left(int fd) {
  int left = -1;
  if (ioctl(fd, FIONREAD, &left) != 0) return -1;
  return left;
}

// True once the child has taken every byte written to `writer` and waits in
// a read or a poll for more.
bool wait_until_drained_and_waiting(pid_t pid, int writer) {
  return wait_for([&] {
    long number = -1;
    unsigned long first = 0;
    if (!blocked_syscall(pid, number, first)) return false;
    if (number != SYS_read && number != SYS_ppoll) return false;
    return bytes_left(writer) == 0;
  });
}

// True once the child waits reading its standard input.
bool wait_until_reading_stdin(pid_t pid) {
  return wait_for([&] {
    long number = -1;
    unsigned long first = 1;
    return blocked_syscall(pid, number, first) && number == SYS_read && first == 0;
  });
}

// The write end of a FIFO, opened once the child has opened the read end.
int open_fifo_writer(const std::string& path) {
  int fd = -1;
  bool opened = wait_for([&] {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 || errno != ENXIO;
  });
  return opened ? fd : -1;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

std::string read_or_empty(const std::string& path) {
  return file_exists(path) ? read_file(path) : std::string();
}

struct HandledSignal {
  int number;
  const char* name;
  std::string message;
};

const std::vector<HandledSignal> HANDLED = {
    {SIGTERM, "SIGTERM", "Killed\n"},          {SIGINT, "SIGINT", "Interrupt\n"},
    {SIGQUIT, "SIGQUIT", "Quit signal\n"},     {SIGFPE, "SIGFPE", "Floating Exception\n"},
    {SIGABRT, "SIGABRT", "IOT Trap\n"},        {SIGTRAP, "SIGTRAP", "Trace trap\n"},
};

const std::string UNIT_A = "      subroutine a\n      x = 1\n      end\n";
const std::string UNIT_B_START = "      subroutine b(y)\n      y = 2\n";
const std::string UNIT_B_REST = "      y = y + 1\n      end\n";

// A run fed through a FIFO, stopped where the test wants it.
class FifoRun {
 public:
  // With `on_terminal` the source name is typed on a terminal that the run
  // has for its standard input and controlling terminal.
  // With `operand_form` the FIFO is the run's operand instead.
  // With `free_form` the source is read as free form; `args` come first.
  explicit FifoRun(int ignored_at_start = 0, bool on_terminal = false, bool operand_form = false,
                   bool free_form = false, std::vector<std::string> args = {}) {
    if (mkfifo(fifo().c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir_.path();
    if (free_form) options.args.push_back("--free");
    if (operand_form)
      options.args.push_back("src.fifo");
    else
      options.stdin_data = "src.fifo\n";
    options.ignore_sigint = ignored_at_start == SIGINT;
    options.ignore_sigquit = ignored_at_start == SIGQUIT;
    if (ignored_at_start != 0) options.ignored_signals = {ignored_at_start};
    options.terminal_stdin = on_terminal;
    child_ = spawn_unitsplit(options, false);
  }
  ~FifoRun() {
    if (child_.pid > 0) finish(child_, 1);
    if (writer_ >= 0) close(writer_);
  }

  const TempDir& dir() const { return dir_; }
  std::string fifo() const { return dir_ / "src.fifo"; }
  pid_t pid() const { return child_.pid; }

  // Hands `bytes` over and returns once the tool has taken them all and
  // waits for more.
  ::testing::AssertionResult feed(const std::string& bytes) {
    if (writer_ < 0) writer_ = open_fifo_writer(fifo());
    if (writer_ < 0) return ::testing::AssertionFailure() << "the tool never opened the FIFO";
    if (!write_all(writer_, bytes)) return ::testing::AssertionFailure() << "writing the FIFO failed";
    if (!wait_until_drained_and_waiting(child_.pid, writer_))
      return ::testing::AssertionFailure() << "the tool never settled waiting for input";
    return ::testing::AssertionSuccess();
  }

  RunResult end_input_and_finish() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    return finish(child_, FINISH_LIMIT_SECONDS);
  }

  RunResult signal_and_finish(int number) {
    kill(child_.pid, number);
    return finish_keeping_input_open();
  }

  // The terminal's line discipline sends the signal: it comes from the
  // kernel, not from another process.
  RunResult type_and_finish(char key) {
    bool typed = type_on_terminal(child_, std::string(1, key));
    RunResult r = finish_keeping_input_open();
    if (!typed) ADD_FAILURE() << "typing on the terminal failed";
    return r;
  }

 private:
  // The writer stays open until the run has ended, so the run cannot end
  // for lack of input.
  RunResult finish_keeping_input_open() {
    RunResult r = finish(child_, FINISH_LIMIT_SECONDS);
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    return r;
  }

  TempDir dir_;
  Child child_;
  int writer_ = -1;
};

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!proc_syscall_available())
      GTEST_SKIP() << "/proc/<pid>/syscall is missing: the moment of the signal cannot be fixed";
    signal(SIGPIPE, SIG_IGN);
  }
};

// Every handled signal sent by another process, and the interrupt and quit
// keys typed at the run's controlling terminal.
struct Ending {
  std::string label;
  int number;
  char key;  // typed on the terminal when not 0, else the signal is sent
  std::string message;
};

std::vector<Ending> mid_unit_endings() {
  std::vector<Ending> endings;
  for (const HandledSignal& s : HANDLED) endings.push_back({std::string(s.name) + " sent", s.number, 0, s.message});
  endings.push_back({"interrupt key typed", SIGINT, 0x03, "Interrupt\n"});
  endings.push_back({"quit key typed", SIGQUIT, 0x1c, "Quit signal\n"});
  return endings;
}

TEST_F(Signals, EndsWithItsMessageAndCompletesTheFilesSoFar) {
  for (const Ending& e : mid_unit_endings()) {
    SCOPED_TRACE(e.label);
    FifoRun run(0, e.key != 0);
    // b.f exists and is longer than what this run hands over: the ending must
    // cut it back.
    std::string stale;
    for (int i = 0; i < 8; ++i) stale += "c     left by an earlier run\n";
    write_file(run.dir() / "b.f", stale);
    ASSERT_TRUE(run.feed(UNIT_A + UNIT_B_START));
    RunResult r = e.key != 0 ? run.type_and_finish(e.key) : run.signal_and_finish(e.number);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, e.message);
    EXPECT_EQ(r.out, echo_line("a.f") + echo_line("b.f"));
    EXPECT_EQ(read_or_empty(run.dir() / "a.f"), UNIT_A);
    EXPECT_EQ(read_or_empty(run.dir() / "b.f"), UNIT_B_START);
    EXPECT_EQ(list_dir(run.dir().path()), (std::vector<std::string>{"a.f", "b.f", "src.fifo"}));
  }
}

// The operand form: the file being written is completed, nothing is said, and
// the process dies by the very signal, so that a caller (a shell loop) sees
// it. The three that can come from a fault are handled alike.
const std::vector<HandledSignal> OPERAND_FORM_SIGNALS = {
    {SIGINT, "SIGINT", ""},   {SIGQUIT, "SIGQUIT", ""}, {SIGTERM, "SIGTERM", ""}, {SIGHUP, "SIGHUP", ""},
    {SIGFPE, "SIGFPE", ""},   {SIGABRT, "SIGABRT", ""}, {SIGTRAP, "SIGTRAP", ""},
};

TEST_F(Signals, OperandFormCompletesTheFileAndDiesByTheSignal) {
  std::vector<Ending> endings;
  for (const HandledSignal& s : OPERAND_FORM_SIGNALS) endings.push_back({std::string(s.name) + " sent", s.number, 0, ""});
  endings.push_back({"interrupt key typed", SIGINT, 0x03, ""});
  endings.push_back({"quit key typed", SIGQUIT, 0x1c, ""});
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.label);
    FifoRun run(0, e.key != 0, true);
    std::string stale;
    for (int i = 0; i < 8; ++i) stale += "c     left by an earlier run\n";
    write_file(run.dir() / "b.f", stale);
    ASSERT_TRUE(run.feed(UNIT_A + UNIT_B_START));
    RunResult r = e.key != 0 ? run.type_and_finish(e.key) : run.signal_and_finish(e.number);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, -1) << "the run exited instead of dying by the signal";
    EXPECT_EQ(r.term_signal, e.number);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "a.f\nb.f\n");
    EXPECT_EQ(read_or_empty(run.dir() / "a.f"), UNIT_A);
    EXPECT_EQ(read_or_empty(run.dir() / "b.f"), UNIT_B_START);
    EXPECT_EQ(list_dir(run.dir().path()), (std::vector<std::string>{"a.f", "b.f", "src.fifo"}));
  }
}

// A free-form file holds what was committed to it, whole lines; the lines
// held after a unit's END are in no file.
TEST_F(Signals, FreeFormCompletesTheFileWithoutTheHeldLines) {
  const std::string unit_a = "module a\nend module a\n";
  const std::string unit_b = "subroutine b(y)\n  y = 2\n";
  struct FreeEnding {
    int number;
    bool operand_form;
    std::string more;  // fed after the first two units have begun
    std::string b_file;
  } endings[] = {
      {SIGTERM, true, "", unit_b},
      {SIGHUP, true, "end subroutine b\n! held after the END\n", unit_b + "end subroutine b\n"},
      {SIGTERM, false, "end subroutine b\n! held after the END\n", unit_b + "end subroutine b\n"},
  };
  for (const FreeEnding& e : endings) {
    SCOPED_TRACE(std::to_string(e.number) + (e.operand_form ? " operand form" : " name on standard input"));
    FifoRun run(0, false, e.operand_form, true);
    ASSERT_TRUE(run.feed(unit_a + unit_b + e.more));
    RunResult r = run.signal_and_finish(e.number);
    EXPECT_FALSE(r.timed_out);
    if (e.operand_form) {
      EXPECT_EQ(r.term_signal, e.number);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "a.f90\nb.f90\n");
    } else {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "Killed\n");
      EXPECT_EQ(r.out, echo_line("a.f90") + echo_line("b.f90"));
    }
    EXPECT_EQ(read_or_empty(run.dir() / "a.f90"), unit_a);
    EXPECT_EQ(read_or_empty(run.dir() / "b.f90"), e.b_file);
  }
}

// A listing's rows are output under way like echo lines: a signal hands
// over the rows of the units complete so far.
TEST_F(Signals, AListingHandsOverTheRowsOfTheUnitsCompleteSoFar) {
  for (bool operand_form : {false, true}) {
    SCOPED_TRACE(operand_form ? "with an operand" : "without operands");
    FifoRun run(0, false, operand_form, false, {"--list"});
    ASSERT_TRUE(run.feed(UNIT_A + UNIT_B_START));
    RunResult r = run.signal_and_finish(SIGTERM);
    EXPECT_FALSE(r.timed_out);
    if (operand_form) {
      EXPECT_EQ(r.term_signal, SIGTERM);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "Killed\n");
    }
    EXPECT_EQ(r.out, "a.f\tsubroutine\t1\t3\tsrc.fifo\n");
    EXPECT_EQ(list_dir(run.dir().path()), std::vector<std::string>{"src.fifo"});
  }
}

TEST_F(Signals, OperandFormBeforeTheFirstUnitDiesByTheSignalCreatingNothing) {
  for (const HandledSignal& s : OPERAND_FORM_SIGNALS) {
    SCOPED_TRACE(s.name);
    FifoRun run(0, false, true);
    ASSERT_TRUE(run.feed("c     leading comment\n      x = 1\n"));
    RunResult r = run.signal_and_finish(s.number);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, s.number);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(run.dir().path()), std::vector<std::string>{"src.fifo"});
  }
}

// nohup and background jobs start a run with some signals ignored: in the
// operand form every one of them stays ignored.
TEST_F(Signals, OperandFormKeepsEverySignalIgnoredAtStartIgnored) {
  bool skipped = false;
  for (const HandledSignal& s : OPERAND_FORM_SIGNALS) {
    SCOPED_TRACE(s.name);
#ifdef UNITSPLIT_SANITIZED
    // The sanitizer runtime puts a handler of its own on SIGFPE before the
    // program starts, so the program never sees it ignored.
    if (s.number == SIGFPE) {
      skipped = true;
      continue;
    }
#endif
    FifoRun run(s.number, false, true);
    ASSERT_TRUE(run.feed(UNIT_A + UNIT_B_START));
    ASSERT_EQ(kill(run.pid(), s.number), 0);
    ASSERT_TRUE(run.feed(UNIT_B_REST));
    RunResult r = run.end_input_and_finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "a.f\nb.f\n");
    EXPECT_EQ(read_or_empty(run.dir() / "b.f"), UNIT_B_START + UNIT_B_REST);
  }
  if (skipped) GTEST_SKIP() << "SIGFPE not run: the sanitizer runtime handles it before the program starts";
}

TEST_F(Signals, BeforeTheFirstUnitEndsAtOnceCreatingNothing) {
  for (const HandledSignal& s : HANDLED) {
    SCOPED_TRACE(s.name);
    FifoRun run;
    ASSERT_TRUE(run.feed("c     leading comment\n      x = 1\n"));
    RunResult r = run.signal_and_finish(s.number);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, s.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(run.dir().path()), std::vector<std::string>{"src.fifo"});
  }
}

// With -e the units left out are read but not written: a signal ends the
// run at once until a picked unit has been opened, and once one has, the
// ending completes it, also while a unit left out is being read.
TEST_F(Signals, DuringAnExtractionCompleteThePickedUnitsOnly) {
  const struct {
    const char* name;
    std::string fed;
    std::string out;
    std::vector<std::string> files;
    std::string content;  // of the first of them, when a unit is picked
  } extractions[] = {
      {"b", UNIT_A + UNIT_B_START, echo_line("b.f"), {"b.f", "src.fifo"}, UNIT_B_START},
      {"a", UNIT_A + UNIT_B_START, echo_line("a.f"), {"a.f", "src.fifo"}, UNIT_A},
      {"c", UNIT_A + UNIT_B_START, "", {"src.fifo"}, ""},
  };
  for (const auto& e : extractions) {
    for (const HandledSignal& s : {HANDLED[0], HANDLED[1]}) {
      SCOPED_TRACE(std::string("-e ") + e.name + ", " + s.name);
      FifoRun run(0, false, false, false, {"-e", e.name});
      ASSERT_TRUE(run.feed(e.fed));
      RunResult r = run.signal_and_finish(s.number);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.term_signal, 0);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, s.message);
      EXPECT_EQ(r.out, e.out);
      EXPECT_EQ(list_dir(run.dir().path()), e.files);
      if (!e.content.empty()) {
        EXPECT_EQ(read_or_empty(run.dir() / e.files.front()), e.content);
      }
    }
  }
}

TEST_F(Signals, WhileWaitingForTheSourceNameEndsAtOnceCreatingNothing) {
  for (const HandledSignal& s : HANDLED) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    Child child = spawn_unitsplit(options, true);
    bool waiting = wait_until_reading_stdin(child.pid);
    if (waiting) kill(child.pid, s.number);
    RunResult r = finish(child, FINISH_LIMIT_SECONDS);
    ASSERT_TRUE(waiting) << "the tool never waited on its standard input";
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, s.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(Signals, InterruptOrQuitIgnoredAtStartChangesNothing) {
  for (int number : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(number));
    FifoRun run(number);
    ASSERT_TRUE(run.feed(UNIT_A + UNIT_B_START));
    ASSERT_EQ(kill(run.pid(), number), 0);
    ASSERT_TRUE(run.feed(UNIT_B_REST));
    RunResult r = run.end_input_and_finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo_line("a.f") + echo_line("b.f"));
    EXPECT_EQ(read_or_empty(run.dir() / "a.f"), UNIT_A);
    EXPECT_EQ(read_or_empty(run.dir() / "b.f"), UNIT_B_START + UNIT_B_REST);
  }
}

// ---------------------------------------------------------------------------
// One signal at an arbitrary moment of a long run.

constexpr int STRESS_UNITS = 3000;
constexpr int STRESS_BODY_LINES = 100;

std::string stress_name(int unit) {
  char name[16];
  std::snprintf(name, sizeof name, "s%04d", unit);
  return name;
}

std::string stress_unit(int unit) {
  std::string text = "      subroutine " + stress_name(unit) + "(a, b, n)\n";
  char line[128];
  for (int i = 1; i <= STRESS_BODY_LINES; ++i) {
    std::snprintf(line, sizeof line, "      a(%3d) = b(%3d) * 2.5d0 + a(%3d) - b(%4d) / %5d.0d0 + %04d\n", i,
                  i + 1, i + 2, unit, i * 7, unit);
    text += line;
  }
  return text + "      end\n";
}

struct StressSource {
  std::vector<std::string> names;  // output file names, in order
  std::vector<std::string> units;  // expected content of each
  std::string text;
};

const StressSource& stress_source() {
  static const StressSource source = [] {
    StressSource s;
    s.text = "c     a long generated source\n";
    for (int unit = 1; unit <= STRESS_UNITS; ++unit) {
      s.names.push_back(stress_name(unit) + ".f");
      s.units.push_back(stress_unit(unit));
      s.text += s.units.back();
    }
    return s;
  }();
  return source;
}

// Feeds a FIFO from a thread of its own, giving up when told to.
class FifoFeeder {
 public:
  FifoFeeder(std::string path, const std::string& data)
      : thread_([this, path = std::move(path), &data] { run(path, data); }) {}
  ~FifoFeeder() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const std::string& path, const std::string& data) {
    int fd = -1;
    while (!stop_ && fd < 0) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENXIO) return;
      if (fd < 0) usleep(200);
    }
    std::size_t done = 0;
    while (!stop_ && fd >= 0 && done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
      } else if (!(n < 0 && errno == EINTR)) {
        break;  // the reader is gone
      }
    }
    if (fd >= 0) close(fd);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct StressRun {
  RunResult result;
  std::string out;
  bool handlers_seen = false;
  double seconds = 0;  // from the handlers' installation to the end
};

StressRun stress_run(const TempDir& work, const std::string& source_path, bool through_fifo,
                     double delay_seconds, bool send_signal) {
  const StressSource& source = stress_source();
  TempDir out_dir;
  RunOptions options;
  options.cwd = work.path();
  options.stdin_data = "'" + source_path + "'\n";
  options.stdout_path = out_dir / "stdout";
  options.timeout_seconds = FINISH_LIMIT_SECONDS;
  Child child = spawn_unitsplit(options, false);
  std::unique_ptr<FifoFeeder> feeder;
  if (through_fifo) feeder = std::make_unique<FifoFeeder>(source_path, source.text);
  StressRun run;
  run.handlers_seen = wait_for_handlers(child.pid);
  auto start = Clock::now();
  if (run.handlers_seen && send_signal) {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay_seconds));
    kill(child.pid, SIGTERM);
  }
  run.result = finish(child, FINISH_LIMIT_SECONDS);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (feeder) feeder->stop();
  run.out = read_or_empty(out_dir / "stdout");
  return run;
}

// What must hold whenever the signal came.
void check_stress_run(const TempDir& work, const StressRun& run, const std::vector<std::string>& inputs) {
  const StressSource& source = stress_source();
  ASSERT_TRUE(run.handlers_seen) << "the tool never installed its handlers";
  ASSERT_FALSE(run.result.timed_out);
  ASSERT_EQ(run.result.term_signal, 0);
  ASSERT_EQ(run.out.size() % 258, 0u) << "standard output holds a partial echo line";
  std::size_t echoed = run.out.size() / 258;
  ASSERT_LE(echoed, source.names.size());
  std::string expected_out;
  for (std::size_t i = 0; i < echoed; ++i) expected_out += echo_line(source.names[i]);
  ASSERT_EQ(run.out, expected_out);

  if (run.result.exit_status == 0) {
    ASSERT_EQ(run.result.err, "");
    ASSERT_EQ(echoed, source.names.size());
  } else {
    ASSERT_EQ(run.result.exit_status, 1);
    ASSERT_EQ(run.result.err, "Killed\n");
  }

  std::vector<std::string> expected_files(source.names.begin(),
                                          source.names.begin() + static_cast<std::ptrdiff_t>(echoed));
  expected_files.insert(expected_files.end(), inputs.begin(), inputs.end());
  std::sort(expected_files.begin(), expected_files.end());
  ASSERT_EQ(list_dir(work.path()), expected_files);

  for (std::size_t i = 0; i < echoed; ++i) {
    std::string content = read_file(work / source.names[i]);
    bool current = i + 1 == echoed && run.result.exit_status != 0;
    if (current) {
      ASSERT_LE(content.size(), source.units[i].size()) << source.names[i];
      ASSERT_EQ(content, source.units[i].substr(0, content.size())) << source.names[i] << " is no prefix";
    } else {
      ASSERT_EQ(content, source.units[i]) << source.names[i] << " is not complete";
    }
  }
}

TEST_F(Signals, TerminationAtAnyMomentLeavesCompleteFilesAndAPrefix) {
  constexpr int FILE_RUNS = 30;
  constexpr int FIFO_RUNS = 6;
  const StressSource& source = stress_source();
  TempDir inputs;
  const std::string regular = inputs / "big.f";
  write_file(regular, source.text);

  // One complete run fixes the span over which the signal is spread.
  double span = 0;
  {
    TempDir work;
    StressRun run = stress_run(work, regular, false, 0, false);
    check_stress_run(work, run, {});
    ASSERT_EQ(run.result.exit_status, 0);
    span = run.seconds;
  }

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int killed = 0;
  for (int i = 0; i < FILE_RUNS + FIFO_RUNS; ++i) {
    bool through_fifo = i >= FILE_RUNS;
    int slot = through_fifo ? i - FILE_RUNS : i;
    int slots = through_fifo ? FIFO_RUNS : FILE_RUNS;
    // Spread over the run and a little past its end, the first one at once.
    double delay = slot == 0 ? 0.0 : span * 1.1 * (slot - 1 + jitter(random)) / (slots - 1);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", run " << i << (through_fifo ? " (FIFO)" : "")
                                    << ", delay " << delay << " s of " << span << " s");
    TempDir work;
    std::string path = regular;
    std::vector<std::string> extra;
    if (through_fifo) {
      path = work / "big.fifo";
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
      extra.push_back("big.fifo");
    }
    StressRun run = stress_run(work, path, through_fifo, delay, true);
    check_stress_run(work, run, extra);
    if (run.result.exit_status == 1) ++killed;
  }
  // The first signal of each kind goes out as soon as the handlers are in
  // place, long before a source of this size is through.
  EXPECT_GE(killed, 2);
  std::printf("%d of %d runs ended by the signal\n", killed, FILE_RUNS + FIFO_RUNS);
}

}  // namespace
}  // namespace e2e
