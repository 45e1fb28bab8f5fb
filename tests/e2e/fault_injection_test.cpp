// System calls that fail: every call of each system-facing operation that a
// reference split makes is failed in turn with strace's fault injection, in
// one run per call: that call alone, or that call and every later one of its
// kind. A run may then either complete, with exactly the reference result, or
// end with status 1 and a well-formed fatal report whose first line names the
// step that failed; it must never end with status 0 and a wrong result, die
// by a signal, print a sanitizer report or hang. The same holds in the
// operand form (the source given as an operand), where the report is exactly
// one line naming the source or the output file, and never a state line.
//
// Injection is limited with -P to the run's own files (source, outputs,
// standard input and output), so the dynamic loader and the sanitizer runtime
// are never hit and the n-th call is the n-th call the tool itself makes on
// them. Each run's trace is kept to prove that the calls really failed.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"
#include "skips.hpp"

namespace e2e {
namespace {

// ---------------------------------------------------------------------------
// strace, which tests/steps/00-tools.sh installs.

bool strace_runs() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

void require_strace() {
  ASSERT_TRUE(strace_runs())
      << "strace is needed for the fault injection tests: it is missing (install it with "
         "tests/steps/00-tools.sh or apt-get install strace), or it cannot trace here (ptrace "
         "refused)";
}

// ---------------------------------------------------------------------------
// One run of the binary, optionally under strace.

struct TracedRun {
  int exit_status = -1;  // -1 when ended by a signal or killed
  int term_signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  std::string trace;  // strace's log, when traced
};

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr)
    throw std::runtime_error("realpath " + path + ": " + std::strerror(errno));
  return resolved;
}

// strace's command line up to the traced program, with its log in `log`;
// `inject` empty for a run that only counts.
std::vector<std::string> strace_command(const std::string& log, const std::string& syscalls,
                                        const std::string& inject) {
  std::vector<std::string> argv = {"strace", "-f", "--quiet=attach,personality,exit,path-resolution",
                                   "-o", log, "-e", "trace=" + syscalls};
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
  return argv;
}

// Runs `argv` in `cwd` with standard input, output and error connected to
// files of `aux`; waits at most `timeout_seconds`.
TracedRun run_in(const std::vector<std::string>& argv, const std::string& cwd, const TempDir& aux,
                 int timeout_seconds = 120) {
  const std::string in = aux / "stdin", out = aux / "stdout", err = aux / "stderr";
  const std::string log = aux / "trace";
  write_file(out, "");
  write_file(err, "");
  write_file(log, "");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    int fd0 = open(in.c_str(), O_RDONLY);
    int fd1 = open(out.c_str(), O_WRONLY | O_TRUNC);
    int fd2 = open(err.c_str(), O_WRONLY | O_TRUNC);
    if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(126);
    dup2(fd0, 0);
    dup2(fd1, 1);
    dup2(fd2, 2);
    for (int fd : {fd0, fd1, fd2})
      if (fd > 2) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // LeakSanitizer stops the process with ptrace at exit, which a process
    // already traced by strace cannot do; every other check stays on.
    std::string asan = "detect_leaks=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  TracedRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!run.timed_out && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (!run.timed_out && WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  run.out = read_file(out);
  run.err = read_file(err);
  run.trace = read_file(log);
  return run;
}

// ---------------------------------------------------------------------------
// What a split leaves behind.

void make_dir_or_throw(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
}

using Files = std::map<std::string, std::string>;

std::vector<std::string> echoed_names(const std::string& out, bool operand_form) {
  std::vector<std::string> names;
  if (operand_form) {
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) break;
      names.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
  for (std::size_t at = 0; at + 258 <= out.size(); at += 258) {
    std::string name = out.substr(at + 1, 256);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// A source to split: either a corpus file read in place (its name quoted on
// standard input) or a small text written into the run's directory (its name
// unquoted). The units at `replaced` (indices in echo order, -1 the last) get
// an existing, longer output file of other content, so that their files are
// rewritten in place and cut back at their close.
struct Fixture {
  const char* label;
  const char* corpus;   // corpus file, or nullptr
  const char* text;     // source text for the local source, when no corpus file
  std::vector<int> replaced;
  const char* local_name = "src.f";  // the local source's name
  bool free_form = false;            // split with --free
  std::vector<std::string> options = {};  // for every run, the reference too
};

constexpr char SMALL_SOURCE[] =
    "c     dropped: before the first header\n"
    "      subroutine alpha(x)\n"
    "      x = 1\n"
    "      end\n"
    "      real function beta(y)\n"
    "      beta = y\n"
    "      end\n"
    "      program gamma\n"
    "      print *, 'done'\n"
    "      end";  // a last line without a line end

// A unit larger than an output's buffer, between two small ones: its bytes
// go over in several writes, so that a write can fail with more to follow.
std::string big_unit_source(bool free_form) {
  std::string indent = free_form ? "" : "      ";
  std::string source = indent + "subroutine first\n" + indent + "end\n" + indent + "subroutine big\n";
  for (int i = 0; i < 40000; ++i) source += indent + "x" + std::to_string(i) + " = 1\n";
  return source + indent + "end\n" + indent + "subroutine last\n" + indent + "end\n";
}
const std::string BIG_UNIT_SOURCE = big_unit_source(false);
const std::string FREE_BIG_UNIT_SOURCE = big_unit_source(true);

const Fixture FIXTURES[] = {
    {"Blas", "blas.f", nullptr, {0, -1}},
    {"Small", nullptr, SMALL_SOURCE, {1, -1}},
    {"FreeSmall", nullptr,
     "! held before the first unit\n"
     "module alpha\n"
     "contains\n"
     "  subroutine inner(x)\n"
     "    x = 1\n"
     "  end subroutine\n"
     "end module alpha\n"
     "! held, then the next unit\n"
     "real function beta(y) result(r)\n"
     "  r = y\n"
     "end function\n"
     "program gamma\n"
     "  print *, 'done'\n"
     "end",  // a last line without a line end
     {1, -1},
     "src.f90",
     true},
    {"FreeHbIo", "free/hb_io.f90", nullptr, {0, -1}, "", true},
    // Units left out and units only listed are still read through.
    {"BlasExtract", "blas.f", nullptr, {0}, "src.f", false, {"-e", "DSCAL", "--extract=xerbla.f"}},
    {"SmallExtract", nullptr, SMALL_SOURCE, {0}, "src.f", false, {"-e", "alpha", "-eGAMMA"}},
    {"BlasList", "blas.f", nullptr, {}, "src.f", false, {"--list"}},
    {"SmallList", nullptr, SMALL_SOURCE, {}, "src.f", false, {"--list", "-e", "beta"}},
    {"FreeHbIoExtract", "free/hb_io.f90", nullptr, {0}, "", true, {"-e", "HB_FILE_READ", "-e", "hb_values_write.f90"}},
    {"FreeHbIoList", "free/hb_io.f90", nullptr, {}, "", true, {"--list"}},
    {"BigUnit", nullptr, BIG_UNIT_SOURCE.c_str(), {1}},
    {"FreeBigUnit", nullptr, FREE_BIG_UNIT_SOURCE.c_str(), {1}, "src.f90", true},
};

// A fixture made ready: its reference result and everything a run needs.
class Scene {
 public:
  explicit Scene(const Fixture& fixture, bool operand_form = false)
      : fixture_(fixture), operand_form_(operand_form) {
    if (fixture.corpus != nullptr) {
      std::string path = corpus_file(fixture.corpus);
      if (path.empty()) throw std::runtime_error(std::string("corpus file missing: ") + fixture.corpus);
      source_ = canonical(path);
      write_file(aux_ / "stdin", "'" + source_ + "'\n");
    } else {
      source_ = fixture.local_name;
      write_file(aux_ / "stdin", source_ + "\n");
    }
    // First a split into an empty directory gives the names and contents;
    // then the chosen files exist beforehand with other, longer content.
    Files plain = split_untraced({});
    std::string plain_out = last_out_;
    std::vector<std::string> names = echoed_names(plain_out, operand_form_);
    for (int index : fixture.replaced) {
      const std::string& name = names.at(index < 0 ? names.size() - 1 : static_cast<std::size_t>(index));
      old_[name] = std::string(2 * plain.at(name).size() + 100, 'X');
    }
    reference_ = split_untraced(old_);
    reference_out_ = last_out_;
    if (reference_ != plain || reference_out_ != plain_out)
      throw std::runtime_error("replacing existing longer output files changes the result");
    for (const auto& [name, content] : reference_) outputs_.push_back(name);
  }

  const Files& reference() const { return reference_; }
  bool operand_form() const { return operand_form_; }
  // The source as the operand form names it.
  const std::string& source() const { return source_; }
  const std::string& reference_out() const { return reference_out_; }
  const Files& old_content() const { return old_; }
  const TempDir& aux() const { return aux_; }
  bool lists() const {
    return std::find(fixture_.options.begin(), fixture_.options.end(), "--list") != fixture_.options.end();
  }

  // A fresh directory holding the source (when it is local) and the old files.
  void prepare(const TempDir& dir) const {
    if (fixture_.text != nullptr) write_file(dir / fixture_.local_name, fixture_.text);
    for (const auto& [name, content] : old_) write_file(dir / name, content);
  }

  // Files the tool's own calls work on, each by the name it uses and by the
  // path strace finds behind a descriptor.
  std::vector<std::string> path_filter(const TempDir& dir) const {
    std::string at = canonical(dir.path());
    std::vector<std::string> args;
    auto add = [&args](const std::string& path) {
      args.push_back("-P");
      args.push_back(path);
    };
    add(canonical(aux_ / "stdin"));
    add(canonical(aux_ / "stdout"));
    add(source_);
    if (fixture_.corpus == nullptr) add(at + "/" + source_);
    for (const std::string& name : outputs_) {
      if (name == source_) continue;
      add(name);
      add(at + "/" + name);
    }
    return args;
  }

  // strace's command line for one run; `inject` empty for a counting run.
  std::vector<std::string> traced_command(const TempDir& dir, const std::string& syscalls,
                                          const std::string& inject) const {
    std::vector<std::string> argv = strace_command(aux_ / "trace", syscalls, inject);
    for (const std::string& arg : path_filter(dir)) argv.push_back(arg);
    argv.push_back(unitsplit_binary());
    if (fixture_.free_form) argv.push_back("--free");
    argv.insert(argv.end(), fixture_.options.begin(), fixture_.options.end());
    if (operand_form_) argv.push_back(source_);
    return argv;
  }

 private:
  Files split_untraced(const Files& old) {
    TempDir dir;
    if (fixture_.text != nullptr) write_file(dir / fixture_.local_name, fixture_.text);
    for (const auto& [name, content] : old) write_file(dir / name, content);
    std::vector<std::string> argv = {unitsplit_binary()};
    if (fixture_.free_form) argv.push_back("--free");
    argv.insert(argv.end(), fixture_.options.begin(), fixture_.options.end());
    if (operand_form_) argv.push_back(source_);
    TracedRun run = run_in(argv, dir.path(), aux_);
    if (run.exit_status != 0 || !run.err.empty())
      throw std::runtime_error("reference split failed: status " + std::to_string(run.exit_status) +
                               ", stderr: " + run.err);
    last_out_ = run.out;
    return files_of(dir.path());
  }

  const Fixture& fixture_;
  bool operand_form_;
  TempDir aux_;
  std::string source_;
  std::string last_out_;
  std::string reference_out_;
  Files old_;
  Files reference_;
  std::vector<std::string> outputs_;
};

// Number of calls of each traced system call in a strace log.
std::map<std::string, int> count_calls(const std::string& trace) {
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    if (at == std::string::npos || line.compare(at, 3, "+++") == 0 || line.compare(at, 3, "---") == 0)
      continue;
    std::size_t paren = line.find('(', at);
    if (paren != std::string::npos) ++counts[line.substr(at, paren - at)];
  }
  return counts;
}

std::vector<std::string> injected_lines(const std::string& trace) {
  std::vector<std::string> found;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("(INJECTED)") != std::string::npos) found.push_back(line);
  return found;
}

// Every call up to 50, then an even spread of 25 more, and the last 10, where
// the end of the run closes its files.
std::vector<int> calls_to_fail(int count) {
  std::vector<int> picks;
  for (int n = 1; n <= count && n <= 50; ++n) picks.push_back(n);
  if (count > 50) {
    constexpr int SPREAD = 25;
    for (int i = 1; i <= SPREAD; ++i) {
      int n = 50 + static_cast<int>((static_cast<long>(count - 50) * i) / SPREAD);
      if (n < count - 10 && n > picks.back()) picks.push_back(n);
    }
    for (int n = count - 10; n <= count; ++n)
      if (n > picks.back()) picks.push_back(n);
  }
  return picks;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// In a counting run's trace of `call`: the number, from 1, of the last of
// its calls whose line holds `mark` (0 for none), which strace's when=
// takes to pick that call.
int last_call_with(const std::string& trace, const std::string& call, const std::string& mark) {
  int number = 0, found = 0;
  for (const std::string& line : split_lines(trace)) {
    if (line.find(call + "(") == std::string::npos) continue;
    ++number;
    if (line.find(mark) != std::string::npos) found = number;
  }
  return found;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// The operations failed, each with the error its calls get.

struct Operation {
  const char* label;
  std::vector<const char*> syscalls;  // whichever of these this C library uses
  int error;
  const char* error_name;
};

const Operation OPERATIONS[] = {
    {"Open", {"openat", "open"}, EACCES, "EACCES"},
    {"Read", {"read", "pread64"}, EIO, "EIO"},
    {"Write", {"write", "pwrite64"}, ENOSPC, "ENOSPC"},
    {"Seek", {"lseek"}, EIO, "EIO"},
    {"Truncate", {"ftruncate"}, EIO, "EIO"},
    {"Close", {"close"}, EIO, "EIO"},
    {"Status", {"newfstatat", "fstat", "stat", "lstat", "statx", "fstatat64"}, EIO, "EIO"},
    {"Access", {"access", "faccessat", "faccessat2"}, EACCES, "EACCES"},
};

std::string all_syscalls() {
  std::string list;
  for (const Operation& op : OPERATIONS)
    // "?": a name this system does not know is left out, not an error.
    for (const char* name : op.syscalls) list += (list.empty() ? "?" : ",?") + std::string(name);
  return list;
}

// The first lines a fatal report may open with when a call fails with `error`.
std::vector<std::string> allowed_first_lines(int error) {
  return {perror_line("open", error),
          perror_line("read", error),
          perror_line("write", error),
          perror_line("list in", error),
          "list in: end of file\n",
          // A read failure inside a quoted source name abandons the value,
          // and the blank name is then refused when the source is connected.
          "open: null file name\n",
          "open: can't stat file\n",
          "endfile: truncation failed in endfile\n",
          "write start: can't write file\n"};
}

// What is wrong with a fatal report, or empty when it is one: a first line
// from `firsts`, the unit line, perhaps the format line, and the lately line,
// nothing more.
std::string report_problem(const std::string& err, const std::vector<std::string>& firsts) {
  std::vector<std::string> lines = split_lines(err);
  bool known_first = false;
  for (const std::string& first : firsts)
    if (!lines.empty() && lines[0] + "\n" == first) known_first = true;
  if (!known_first) return "an unexpected report: " + err;
  bool formed = (lines.size() == 3 || lines.size() == 4) && err.back() == '\n' &&
                starts_with(lines[1], "apparent state: ") &&
                (lines.size() == 3 || starts_with(lines[2], "last format: ")) &&
                starts_with(lines.back(), "lately ") && lines.back().size() > 3 &&
                lines.back().compare(lines.back().size() - 3, 3, " IO") == 0;
  if (!formed) return "a malformed report: " + err;
  return "";
}

// The lines the operand form may end with when a call fails with `error`:
// exactly one, about the source or one of the outputs.
std::vector<std::string> allowed_operand_lines(const Scene& scene, int error) {
  const std::string reason = std::strerror(error);
  std::vector<std::string> lines = {"unitsplit: " + scene.source() + ": " + reason + "\n",
                                    "unitsplit: " + scene.source() + ": read error: " + reason + "\n",
                                    "unitsplit: write error: " + reason + "\n"};
  for (const auto& [name, content] : scene.reference())
    for (const char* what : {"", "write error: ", "cannot truncate: "})
      lines.push_back("unitsplit: " + name + ": " + what + reason + "\n");
  return lines;
}

std::string operand_line_problem(std::string err, const std::vector<std::string>& allowed) {
  // A source passed over picks no unit: a NAME of -e may then have picked
  // nothing, which the end of the run says after the failure's line.
  const std::string not_found = "unitsplit: no unit named '";
  for (std::size_t at; (at = err.rfind(not_found)) != std::string::npos && at > 0;) err.erase(at);
  for (const std::string& line : allowed)
    if (err == line) return "";
  return "not exactly one of the operand form's lines: " + err;
}

// Whether `content` is `expected` as far as it was written over `old` (empty
// for a file the run made): the first bytes of `expected`, then the old
// file's own bytes from there on. A failure may stop the writing or the cut
// of a file; bytes after a gap, or moved, mean it wrote on past a failure.
bool written_in_place(const std::string& content, const std::string& expected, const std::string& old) {
  std::size_t same = 0;
  while (same < content.size() && same < expected.size() && content[same] == expected[same]) ++same;
  if (same == content.size()) return true;
  return content.size() <= old.size() && content.compare(same, std::string::npos, old, same, content.size() - same) == 0;
}

// Whether a listing that a failure ended, `out`, is the reference's rows as
// far as it goes, the last of them perhaps with a smaller LAST: a unit whose
// source failed to be read is listed as far as it was read, and its file in a
// run holds as much.
bool listing_as_far_as_read(const std::string& reference, const std::string& out) {
  if (!out.empty() && out.back() != '\n') return false;
  std::vector<std::string> rows = split_lines(out), expected = split_lines(reference);
  if (rows.size() > expected.size()) return false;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i] != expected[i]) return false;
  if (rows.empty() || rows.back() == expected[rows.size() - 1]) return true;
  std::vector<std::string> got = listing_fields(rows.back()), want = listing_fields(expected[rows.size() - 1]);
  if (got.size() != 5 || want.size() != 5) return false;
  long last = std::atol(got[3].c_str());
  return got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[4] == want[4] &&
         last >= std::atol(got[2].c_str()) - 1 && last < std::atol(want[3].c_str());
}

// What is wrong with one run's result, or empty when it is acceptable.
// `cut_can_fail`: the failed call may be the one that cuts a file back, so
// that old content may stand after what was written.
std::string judge(const Scene& scene, const TracedRun& run, const std::string& dir, int error,
                  bool onwards, bool cut_can_fail) {
  if (run.timed_out) return "hung (killed after the time limit)";
  if (run.term_signal != 0) return "died by signal " + std::to_string(run.term_signal);
  std::vector<std::string> injected = injected_lines(run.trace);
  if (onwards ? injected.empty() : injected.size() != 1)
    return std::to_string(injected.size()) + " calls were failed";
  Files files = files_of(dir);
  if (run.exit_status == 0) {
    if (!run.err.empty()) return "status 0 with standard error: " + run.err;
    if (run.out != scene.reference_out()) return "status 0 but the echo lines differ";
    for (const auto& [name, content] : scene.reference()) {
      auto found = files.find(name);
      if (found == files.end()) return "status 0 but " + name + " is missing";
      if (found->second != content)
        return "status 0 but " + name + " differs (" + std::to_string(found->second.size()) +
               " bytes instead of " + std::to_string(content.size()) + ")";
    }
    if (files.size() != scene.reference().size()) return "status 0 with extra files";
    return "";
  }
  if (run.exit_status != 1) return "status " + std::to_string(run.exit_status) + ", stderr: " + run.err;

  std::string problem = scene.operand_form() ? operand_line_problem(run.err, allowed_operand_lines(scene, error))
                                             : report_problem(run.err, allowed_first_lines(error));
  if (!problem.empty()) return "status 1 with " + problem;

  // What was done before the failure stays done.
  if (scene.lists() ? !listing_as_far_as_read(scene.reference_out(), run.out)
                    : !starts_with(scene.reference_out(), run.out))
    return "echo lines are not a prefix of the reference";
  int unfinished = 0;
  for (const auto& [name, content] : files) {
    auto expected = scene.reference().find(name);
    if (expected == scene.reference().end()) return "status 1 left an unexpected file " + name;
    auto old = scene.old_content().find(name);
    bool untouched = old != scene.old_content().end() && old->second == content;
    if (content == expected->second || untouched) continue;
    if (!written_in_place(content, expected->second,
                          old != scene.old_content().end() && cut_can_fail ? old->second : ""))
      return "status 1 left " + name +
             (cut_can_fail ? " with a gap: no prefix of its unit, over its old content if it had one"
                           : " not cut back to a prefix of its unit");
    ++unfinished;
  }
  if (unfinished > 1) return "status 1 with " + std::to_string(unfinished) + " unfinished files";
  return "";
}

// ---------------------------------------------------------------------------
// The sweep: each fixture with each operation.

// Either the n-th call alone fails, or every call from the n-th on, as when a
// device stays broken: then the ending itself meets the failure again.
struct SweepCase {
  const Fixture* fixture;
  const Operation* operation;
  bool onwards;
  bool operand_form = false;
};

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (bool operand_form : {false, true})
    for (const Fixture& f : FIXTURES)
      for (const Operation& op : OPERATIONS) {
        // A listing writes no file, so it never cuts one back.
        bool lists = std::find(f.options.begin(), f.options.end(), "--list") != f.options.end();
        if (lists && std::string(op.label) == "Truncate") continue;
        for (bool onwards : {false, true}) cases.push_back({&f, &op, onwards, operand_form});
      }
  return cases;
}

std::string case_name(const SweepCase& c) {
  return std::string(c.operand_form ? "Operand" : "") + (c.fixture != nullptr ? c.fixture->label : "") +
         c.operation->label + (c.onwards ? "Onwards" : "Once");
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << case_name(c); }

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailedCallEndsInTheReferenceResultOrAReport) {
  require_strace();
  if (HasFatalFailure()) return;
  const Fixture& fixture = *GetParam().fixture;
  const Operation& op = *GetParam().operation;
  if (fixture.corpus != nullptr) E2E_REQUIRE_CORPUS(fixture.corpus);
  Scene scene(fixture, GetParam().operand_form);

  std::map<std::string, int> counts;
  {
    TempDir dir;
    scene.prepare(dir);
    TracedRun counting = run_in(scene.traced_command(dir, all_syscalls(), ""), dir.path(), scene.aux());
    ASSERT_EQ(counting.exit_status, 0) << "the traced reference split failed: " << counting.err;
    ASSERT_EQ(counting.out, scene.reference_out());
    counts = count_calls(counting.trace);
  }

  int swept = 0;
  std::map<std::string, int> outcomes;  // first line of stderr, or "status 0"
  for (const char* syscall : op.syscalls) {
    auto counted = counts.find(syscall);
    if (counted == counts.end()) continue;
    for (int n : calls_to_fail(counted->second)) {
      TempDir dir;
      scene.prepare(dir);
      std::string inject = std::string(syscall) + ":error=" + op.error_name +
                           ":when=" + std::to_string(n) + (GetParam().onwards ? "+" : "");
      TracedRun run = run_in(scene.traced_command(dir, syscall, inject), dir.path(), scene.aux());
      ++swept;
      const std::string label = op.label;
      std::string verdict =
          judge(scene, run, dir.path(), op.error, GetParam().onwards, label == "Seek" || label == "Truncate");
      std::vector<std::string> injected = injected_lines(run.trace);
      if (!verdict.empty())
        ADD_FAILURE() << syscall << " call " << n << (GetParam().onwards ? " and on" : "")
                      << " of " << counted->second << " failed with " << op.error_name << " ["
                      << (injected.empty() ? std::string("no call failed") : injected[0])
                      << "]: " << verdict;
      std::string outcome = run.exit_status == 0 ? std::string("status 0") : split_lines(run.err + "\n").front();
      // One output file stands for every other.
      if (scene.operand_form())
        for (const auto& [name, content] : scene.reference())
          if (name != scene.source() && starts_with(outcome, "unitsplit: " + name + ": ")) outcome = "unitsplit: OUT: " + outcome.substr(13 + name.size());
      outcomes[outcome]++;
    }
  }
  ASSERT_GT(swept, 0) << "none of the system calls for " << op.label
                      << " was seen: the sweep would test nothing";
  std::cout << "[ sweep    ] " << swept << " runs:";
  for (const auto& [outcome, number] : outcomes) std::cout << " {" << outcome << "} x" << number;
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Each, FaultSweep, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return case_name(info.param);
                         });

// ---------------------------------------------------------------------------
// A unit named after the source file: its output would be the source itself.
// Whatever call fails, the source stays as it was and the run never passes
// for complete.

constexpr char SELF_NAMED_SOURCE[] =
    "c     only the source holds this line\n"
    "      subroutine bar\n"
    "      end\n"
    "      subroutine foo\n"
    "      x = 1\n"
    "      end\n";

class SelfNamedSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SelfNamedSweep, SourceStaysIntactWhateverCallFails) {
  require_strace();
  if (HasFatalFailure()) return;
  const Operation& op = *GetParam().operation;
  const bool onwards = GetParam().onwards;
  const bool operand_form = GetParam().operand_form;
  TempDir aux;
  write_file(aux / "stdin", "foo.f\n");
  write_file(aux / "stdout", "");
  // bar.f exists and is longer, so that its close has something to cut.
  auto prepare = [](const TempDir& dir) {
    write_file(dir / "foo.f", SELF_NAMED_SOURCE);
    write_file(dir / "bar.f", std::string(200, 'X'));
  };
  auto command = [&aux, operand_form](const TempDir& dir, const std::string& syscalls, const std::string& inject) {
    std::string at = canonical(dir.path());
    std::vector<std::string> argv = strace_command(aux / "trace", syscalls, inject);
    for (const std::string& path : {canonical(aux / "stdin"), canonical(aux / "stdout"),
                                    std::string("foo.f"), at + "/foo.f", std::string("bar.f"),
                                    at + "/bar.f"})
      argv.insert(argv.end(), {"-P", path});
    argv.push_back(unitsplit_binary());
    if (operand_form) argv.push_back("foo.f");
    return argv;
  };
  const std::string refused = operand_form ? "unitsplit: foo.f: output file is a source of this run\n"
                                           : "open: output file is the source file\n";

  std::map<std::string, int> counts;
  {
    TempDir dir;
    prepare(dir);
    TracedRun reference = run_in(command(dir, all_syscalls(), ""), dir.path(), aux);
    ASSERT_EQ(reference.exit_status, 1);
    ASSERT_TRUE(starts_with(reference.err, refused)) << reference.err;
    ASSERT_EQ(read_file(dir / "foo.f"), SELF_NAMED_SOURCE);
    counts = count_calls(reference.trace);
  }
  std::vector<std::string> firsts = allowed_first_lines(op.error);
  firsts.push_back(refused);
  // The operand form: exactly one of these lines.
  std::vector<std::string> lines = {refused};
  const std::string reason = std::strerror(op.error);
  for (const char* name : {"foo.f", "bar.f"})
    for (const char* what : {"", "read error: ", "write error: ", "cannot truncate: "})
      lines.push_back("unitsplit: " + std::string(name) + ": " + what + reason + "\n");
  lines.push_back("unitsplit: write error: " + reason + "\n");

  int swept = 0;
  for (const char* syscall : op.syscalls) {
    auto counted = counts.find(syscall);
    if (counted == counts.end()) continue;
    for (int n : calls_to_fail(counted->second)) {
      TempDir dir;
      prepare(dir);
      std::string inject = std::string(syscall) + ":error=" + op.error_name +
                           ":when=" + std::to_string(n) + (onwards ? "+" : "");
      TracedRun run = run_in(command(dir, syscall, inject), dir.path(), aux);
      ++swept;
      std::vector<std::string> injected = injected_lines(run.trace);
      std::string verdict;
      if (run.timed_out || run.term_signal != 0)
        verdict = "did not end by itself";
      else if (injected.empty())
        verdict = "no call was failed";
      else if (read_file(dir / "foo.f") != SELF_NAMED_SOURCE)
        verdict = "the source was changed (status " + std::to_string(run.exit_status) + ")";
      else if (run.exit_status != 1)
        verdict = "status " + std::to_string(run.exit_status);
      else
        verdict = operand_form ? operand_line_problem(run.err, lines) : report_problem(run.err, firsts);
      if (!verdict.empty())
        ADD_FAILURE() << syscall << " call " << n << (onwards ? " and on" : "") << " of "
                      << counted->second << " failed with " << op.error_name << " ["
                      << (injected.empty() ? std::string("none") : injected[0]) << "]: " << verdict;
    }
  }
  ASSERT_GT(swept, 0) << "none of the system calls for " << op.label << " was seen";
}

std::vector<SweepCase> self_named_cases() {
  std::vector<SweepCase> cases;
  for (bool operand_form : {false, true})
    for (const Operation& op : OPERATIONS)
      for (bool onwards : {false, true}) cases.push_back({nullptr, &op, onwards, operand_form});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, SelfNamedSweep, ::testing::ValuesIn(self_named_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.operand_form ? "Operand" : "") +
                                  info.param.operation->label + (info.param.onwards ? "Onwards" : "Once");
                         });

// ---------------------------------------------------------------------------
// The exact report when an output file cannot be cut back.

struct TruncationCase {
  const char* label;
  const char* when;  // which ftruncate calls fail; "last" for the last one only
  const char* report;
};

const TruncationCase TRUNCATION_CASES[] = {
    // The first cut is of beta.f, at the header of gamma: the last read
    // delivered that header and cleared its format.
    {"AtAHeader", "1",
     "endfile: truncation failed in endfile\n"
     "apparent state: unit 10 named src.f\n"
     "lately reading sequential formatted external IO\n"},
    // The last cut is of gamma.f, closed after the source: the read that met
    // the end of the source left its format recorded.
    {"AtTheEnd", "last",
     "endfile: truncation failed in endfile\n"
     "apparent state: unit 10 (unnamed)\n"
     "last format: (a)\n"
     "lately reading sequential formatted external IO\n"},
    // When every cut fails, the closing at the end of the run meets the same
    // failure again and keeps quiet about it.
    {"EveryTime", "1+",
     "endfile: truncation failed in endfile\n"
     "apparent state: unit 10 named src.f\n"
     "lately reading sequential formatted external IO\n"},
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.label; }

class TruncationFailure : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(TruncationFailure, IsReportedExactly) {
  require_strace();
  if (HasFatalFailure()) return;
  const TruncationCase& c = GetParam();
  const Fixture& small = FIXTURES[1];
  Scene scene(small);
  ASSERT_EQ(scene.old_content().size(), 2u);

  std::string when = c.when;
  if (when == "last") {
    TempDir dir;
    scene.prepare(dir);
    TracedRun counting = run_in(scene.traced_command(dir, "ftruncate", ""), dir.path(), scene.aux());
    ASSERT_EQ(counting.exit_status, 0) << counting.err;
    int cuts = count_calls(counting.trace)["ftruncate"];
    ASSERT_EQ(cuts, 2) << "beta.f and gamma.f should each be cut back once";
    when = std::to_string(cuts);
  }
  TempDir dir;
  scene.prepare(dir);
  TracedRun run = run_in(scene.traced_command(dir, "ftruncate", "ftruncate:error=EIO:when=" + when),
                         dir.path(), scene.aux());
  EXPECT_FALSE(injected_lines(run.trace).empty()) << "no ftruncate call was failed";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, c.report);
  // The echo lines written before the failure reach standard output: two
  // when the run ends at the header of gamma, all three at the end.
  EXPECT_EQ(run.out, c.when == std::string("last") ? scene.reference_out()
                                                   : scene.reference_out().substr(0, 2 * 258));
  // The files completed before the failure are as in the reference.
  EXPECT_EQ(read_file(dir / "alpha.f"), scene.reference().at("alpha.f"));
}

// The operand form: the one line names the file that could not be cut back.
TEST(TruncationFailure, IsOneLineInTheOperandForm) {
  require_strace();
  if (HasFatalFailure()) return;
  Scene scene(FIXTURES[1], true);
  ASSERT_EQ(scene.old_content().size(), 2u);
  for (const auto& [when, name] : {std::pair<std::string, std::string>{"1", "beta.f"}, {"2", "gamma.f"}}) {
    SCOPED_TRACE("ftruncate call " + when);
    TempDir dir;
    scene.prepare(dir);
    TracedRun run = run_in(scene.traced_command(dir, "ftruncate", "ftruncate:error=EIO:when=" + when), dir.path(),
                           scene.aux());
    EXPECT_FALSE(injected_lines(run.trace).empty()) << "no ftruncate call was failed";
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "unitsplit: " + name + ": cannot truncate: " + std::strerror(EIO) + "\n");
    EXPECT_EQ(run.out, when == "1" ? "alpha.f\nbeta.f\n" : scene.reference_out());
    EXPECT_EQ(read_file(dir / "alpha.f"), scene.reference().at("alpha.f"));
  }
}

// With operands, a source that cannot be read again (the lines held between
// two units are read again from the file) is passed over like one whose read
// fails: its line, the next operand split, status 1. And a system error
// number above 99 gets the system's words.
// Without operands a failed write of standard output is reported at the
// end; nothing more is written there meanwhile, so the names it took are
// the first ones, without a gap.
TEST(OutputFailures, StandardOutputThatFailsOnceKeepsTheNamesItTookWithoutAGap) {
  require_strace();
  if (HasFatalFailure()) return;
  TempDir dir, aux;
  std::string source, names;
  for (int i = 1; i <= 1000; ++i) {
    std::string name = "u";
    name += std::to_string(i);
    source += "      subroutine " + name + "\n      end\n";
    names += echo_line(name + ".f");
  }
  write_file(dir / "src.f", source);
  write_file(aux / "stdin", "src.f\n");
  write_file(aux / "stdout", "");
  std::vector<std::string> argv = strace_command(aux / "trace", "write", "write:error=EIO:when=2");
  // Standard output is aux's file: only its writes are counted and failed.
  argv.insert(argv.end(), {"-P", canonical(aux / "stdout"), unitsplit_binary()});
  TracedRun run = run_in(argv, dir.path(), aux);
  ASSERT_EQ(injected_lines(run.trace).size(), 1u) << "not one write of standard output was failed";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(split_lines(run.err).front(), "write: " + std::string(std::strerror(EIO)));
  ASSERT_LT(run.out.size(), names.size());
  EXPECT_EQ(run.out, names.substr(0, run.out.size())) << "a gap in the names";
  EXPECT_EQ(read_file(dir / "u1000.f"), "      subroutine u1000\n      end\n");
}

// A source whose read fails after its first 256 KiB, split and listed under
// the same failure: the listing names the files the run writes, and the
// lines of each row are that file's, the unit cut by the failure too.
TEST(OperandFailures, AListingUnderAFailedReadIsTheRunUnderIt) {
  require_strace();
  if (HasFatalFailure()) return;
  for (const std::string& name : {std::string("src.f"), std::string("src.f90")}) {
    SCOPED_TRACE(name);
    const bool free_form = name == "src.f90";
    std::string source = free_form ? "! an odd-length lead\n" : "C an odd-length lead\n";
    std::vector<std::string> lines = {source.substr(0, source.size() - 1)};
    for (int i = 1; source.size() < 400000; ++i) {
      std::string n = std::to_string(i);
      for (std::string line : {"subroutine u" + n, "  x = " + n, "  y = x * " + n, std::string("end")}) {
        if (!free_form) line = "      " + line;
        source += line + "\n";
        lines.push_back(line);
      }
    }
    TempDir split, listed, aux;
    write_file(split / name, source);
    write_file(listed / name, source);
    write_file(aux / "stdin", "");
    auto traced = [&](const TempDir& dir, std::vector<std::string> args) {
      std::vector<std::string> argv = strace_command(aux / "trace", "read", "read:error=EIO:when=2");
      argv.insert(argv.end(), {"-P", canonical(dir / name), unitsplit_binary()});
      argv.insert(argv.end(), args.begin(), args.end());
      TracedRun run = run_in(argv, dir.path(), aux);
      EXPECT_EQ(injected_lines(run.trace).size(), 1u) << "not one read of the source was failed";
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.err, "unitsplit: " + name + ": read error: " + std::strerror(EIO) + "\n");
      return run;
    };
    TracedRun run = traced(split, {name});
    TracedRun list = traced(listed, {"--list", name});
    std::vector<std::string> names = split_lines(run.out), rows = split_lines(list.out);
    ASSERT_EQ(rows.size(), names.size());
    ASSERT_GT(rows.size(), 1u);
    long last = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::string> fields = listing_fields(rows[i]);
      ASSERT_EQ(fields.size(), 5u) << rows[i];
      EXPECT_EQ(fields[0], names[i]);
      long first = std::atol(fields[2].c_str());
      last = std::atol(fields[3].c_str());
      std::string expected;
      for (long n = first; n <= last; ++n) expected += lines.at(static_cast<std::size_t>(n - 1)) + "\n";
      EXPECT_EQ(read_file(split / fields[0]), expected) << rows[i];
    }
    // The failure came inside the last unit listed: its END was never read.
    EXPECT_EQ(lines.at(static_cast<std::size_t>(last - 1)).find("end"), std::string::npos) << rows.back();
    EXPECT_LT(last, static_cast<long>(split_lines(source).size()));
    EXPECT_EQ(list_dir(listed.path()), std::vector<std::string>{name});
  }
}

// A signal that comes while the process sets itself up, right after its
// SIGTERM handler is in place and before the command line is read, ends the
// run as the form that the command line then gives ends it: with operands,
// by the signal itself; without, with its message and status 1.
TEST(SignalsAtStart, OneThatComesBeforeTheCommandLineIsReadEndsTheRunAsItsFormDoes) {
  require_strace();
  if (HasFatalFailure()) return;
  TempDir dir, aux;
  write_file(dir / "s.f", "      subroutine a\n      end\n");
  for (bool operands : {true, false}) {
    SCOPED_TRACE(operands ? "with operands" : "without operands");
    write_file(aux / "stdin", operands ? "" : "s.f\n");
    std::vector<std::string> args = {unitsplit_binary()};
    if (operands) args.push_back("s.f");
    // Which call of sigaction installs the handler: the last one for
    // SIGTERM with an action, a sanitizer runtime's own coming before.
    std::vector<std::string> argv = strace_command(aux / "trace", "rt_sigaction", "");
    argv.insert(argv.end(), args.begin(), args.end());
    TracedRun counting = run_in(argv, dir.path(), aux);
    ASSERT_EQ(counting.exit_status, 0) << counting.err;
    ASSERT_EQ(std::remove((dir / "a.f").c_str()), 0);
    int handler_call = last_call_with(counting.trace, "rt_sigaction", "rt_sigaction(SIGTERM, {sa_handler=");
    ASSERT_GT(handler_call, 0) << "no handler for SIGTERM was installed:\n" << counting.trace;
    argv = strace_command(aux / "trace", "rt_sigaction",
                          "rt_sigaction:signal=SIGTERM:when=" + std::to_string(handler_call));
    argv.insert(argv.end(), args.begin(), args.end());
    TracedRun run = run_in(argv, dir.path(), aux);
    ASSERT_NE(run.trace.find("--- SIGTERM {si_signo=SIGTERM, si_code=SI_KERNEL"), std::string::npos)
        << "no signal was sent:\n" << run.trace;
    if (operands) {
      EXPECT_EQ(run.term_signal, SIGTERM) << "status " << run.exit_status << ", stderr: " << run.err;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.err, "Killed\n");
    }
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(file_exists(dir / "a.f"));
  }
}

TEST(OperandFailures, ASourceReadAgainFailsAndTheRunGoesOn) {
  require_strace();
  if (HasFatalFailure()) return;
  TempDir dir, aux;
  std::string held;
  while (held.size() < (1u << 20)) held += "! a held comment line\n";
  write_file(dir / "first.f90", "module a\nend module a\n" + held + "subroutine b\nend\n");
  write_file(dir / "second.f90", "subroutine c\nend\n");
  write_file(aux / "stdin", "");
  std::vector<std::string> argv = strace_command(aux / "trace", "pread64", "pread64:error=EIO:when=1");
  // Only the source's calls are failed, not the dynamic loader's.
  argv.insert(argv.end(), {"-P", canonical(dir / "first.f90"), unitsplit_binary(), "first.f90", "second.f90"});
  TracedRun run = run_in(argv, dir.path(), aux);
  EXPECT_FALSE(injected_lines(run.trace).empty()) << "no pread64 call was failed";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "unitsplit: first.f90: read error: " + std::string(std::strerror(EIO)) + "\n");
  EXPECT_EQ(run.out, "a.f90\nb.f90\nc.f90\n");
  EXPECT_EQ(read_file(dir / "a.f90"), "module a\nend module a\n");
  EXPECT_EQ(read_file(dir / "c.f90"), "subroutine c\nend\n");

  TempDir quota;
  write_file(quota / "src.f", "      SUBROUTINE A\n      END\n");
  argv = strace_command(aux / "trace", "write", "write:error=EDQUOT:when=1");
  argv.insert(argv.end(), {"-P", canonical(quota.path()) + "/a.f", unitsplit_binary(), "src.f"});
  run = run_in(argv, quota.path(), aux);
  EXPECT_FALSE(injected_lines(run.trace).empty()) << "no write call was failed";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "unitsplit: a.f: write error: " + std::string(std::strerror(EDQUOT)) + "\n");
}

// Two units and a mebibyte of comment lines held between them.
const std::string HELD_BEFORE = "subroutine a\nend subroutine a\n", HELD_AFTER = "subroutine b\nend subroutine b\n";
std::string held_mebibyte(const std::string& line) {
  std::string held;
  while (held.size() < (1u << 20)) held += line;
  return held;
}

// A free-form unit whose held lines are read again before its first byte
// is written: a file of its name from before the run is cut back to what
// the unit wrote whether a signal or a failed read ends the run first.
TEST(HeldLinesEnding, AnOldFileOfTheUnitThatTakesThemIsCutWhateverEndsTheRun) {
  require_strace();
  if (HasFatalFailure()) return;
  const std::string held = held_mebibyte("! a held comment line, read again\n");
  const std::string &a = HELD_BEFORE, &b = HELD_AFTER;
  const std::string read_failure = std::string(std::strerror(EIO));
  struct Case {
    const char* label;
    bool operands;
    bool signal;  // SIGTERM as the old file is opened, else the first read again fails
    std::string err;
  };
  const Case cases[] = {
      {"a signal as the old file opens", true, true, ""},
      {"a signal as the old file opens, without operands", false, true, "Killed\n"},
      {"the first read again fails", true, false, "unitsplit: m.f90: read error: " + read_failure + "\n"},
      {"the first read again fails, without operands", false, false,
       "read: " + read_failure +
           "\napparent state: unit 10 named m.f90\nlast format: (a)\nlately reading sequential formatted external IO\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir, aux;
    write_file(dir / "m.f90", a + held + b);
    write_file(aux / "stdin", c.operands ? "" : "m.f90\n");
    std::vector<std::string> args = {unitsplit_binary(), c.operands ? "m.f90" : "--free"};
    std::string inject = "pread64:error=EIO:when=1";
    std::vector<std::string> argv;
    if (c.signal) {
      // Which call of openat opens the old file: counted in a run first.
      write_file(dir / "b.f90", std::string(3u << 20, 'X'));
      argv = strace_command(aux / "trace", "openat", "");
      argv.insert(argv.end(), args.begin(), args.end());
      TracedRun counting = run_in(argv, dir.path(), aux);
      ASSERT_EQ(counting.exit_status, 0) << counting.err;
      int opening = last_call_with(counting.trace, "openat", "\"b.f90\", O_RDWR");
      ASSERT_GT(opening, 0) << "b.f90 was never opened to be replaced:\n" << counting.trace;
      inject = "openat:signal=SIGTERM:when=" + std::to_string(opening);
      argv = strace_command(aux / "trace", "openat", inject);
    } else {
      // Only the source's calls are failed, not the dynamic loader's.
      argv = strace_command(aux / "trace", "pread64", inject);
      argv.insert(argv.end(), {"-P", canonical(dir / "m.f90")});
    }
    write_file(dir / "b.f90", std::string(3u << 20, 'X'));
    argv.insert(argv.end(), args.begin(), args.end());
    TracedRun run = run_in(argv, dir.path(), aux);
    if (c.signal) {
      ASSERT_NE(run.trace.find("--- SIGTERM"), std::string::npos) << "no signal was sent:\n" << run.trace;
      EXPECT_EQ(run.term_signal, c.operands ? SIGTERM : 0);
    } else {
      ASSERT_FALSE(injected_lines(run.trace).empty()) << "no pread64 call was failed";
    }
    if (!c.operands || !c.signal) {
      EXPECT_EQ(run.exit_status, 1);
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(read_file(dir / "a.f90"), a);
    const std::string taken = read_file(dir / "b.f90");
    EXPECT_TRUE((held + b).starts_with(taken)) << taken.size() << " bytes, not a beginning of the unit";
  }
}

// The spill file of a source from a pipe has been read back, or its lines
// go nowhere, by the time it is closed: a failure of its close loses no
// byte of an output and fails nothing.
TEST(HeldLinesEnding, TheSpillFileClosingInFailureLosesNothing) {
  require_strace();
  if (HasFatalFailure()) return;
  const std::string held = held_mebibyte("! a held comment line, spilled from the pipe\n");
  const std::string &a = HELD_BEFORE, &b = HELD_AFTER;
  for (bool extracting : {false, true}) {
    SCOPED_TRACE(extracting ? "-e a" : "every unit");
    TempDir dir, aux;
    write_file(dir / "m.f90", a + held + b);
    write_file(aux / "stdin", "");
    // The source comes through a pipe, from a shell that runs the tool.
    auto command = [&](const std::string& inject) {
      std::string line = "cat m.f90 | exec";
      std::vector<std::string> argv = strace_command(aux / "trace", "openat,close", inject);
      argv.insert(argv.end(), {unitsplit_binary(), "--free"});
      if (extracting) argv.insert(argv.end(), {"-e", "a"});
      argv.push_back("-");
      for (const std::string& arg : argv) line += " '" + arg + "'";
      return std::vector<std::string>{"/bin/sh", "-c", line};
    };
    TracedRun counting = run_in(command(""), dir.path(), aux);
    ASSERT_EQ(counting.exit_status, 0) << counting.err;
    // Which call of close closes the spill file: the last one of its
    // descriptor.
    std::string spill_fd;
    for (const std::string& line : split_lines(counting.trace))
      if (line.find("O_TMPFILE") != std::string::npos && line.find("= ") != std::string::npos)
        spill_fd = line.substr(line.rfind("= ") + 2);
    ASSERT_FALSE(spill_fd.empty()) << "no spill file was opened:\n" << counting.trace;
    int closing = last_call_with(counting.trace, "close", "close(" + spill_fd + ")");
    ASSERT_GT(closing, 0) << "no spill file was closed:\n" << counting.trace;
    std::remove((dir / "a.f90").c_str());
    std::remove((dir / "b.f90").c_str());
    TracedRun run = run_in(command("close:error=EIO:when=" + std::to_string(closing)), dir.path(), aux);
    ASSERT_FALSE(injected_lines(run.trace).empty()) << "no close was failed";
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "a.f90"), a);
    if (!extracting) {
      EXPECT_EQ(read_file(dir / "b.f90"), held + b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, TruncationFailure, ::testing::ValuesIn(TRUNCATION_CASES),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------
// Waits that fail. With standard output a pipe the tool waits for room before
// it writes echo lines, and an ending only asks whether there is room now.
// Neither answer may change a result: a failed wait is followed by a write
// that the pipe takes, and an ending may at most drop echo lines.

// Runs the traced tool with standard output a pipe that this process reads
// while the tool runs; standard input and error are files of `aux`.
TracedRun run_piped(const std::vector<std::string>& argv, const std::string& cwd, const TempDir& aux) {
  const std::string in = aux / "stdin", err = aux / "stderr", log = aux / "trace";
  write_file(err, "");
  write_file(log, "");
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd0 = open(in.c_str(), O_RDONLY);
    int fd2 = open(err.c_str(), O_WRONLY | O_TRUNC);
    if (fd0 < 0 || fd2 < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(fd0, 0);
    dup2(out[1], 1);
    dup2(fd2, 2);
    signal(SIGPIPE, SIG_DFL);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  TracedRun run;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      run.out.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  run.err = read_file(err);
  run.trace = read_file(log);
  return run;
}

struct WaitCase {
  const char* label;
  bool fails_at_the_end;  // the last output name is a directory
  bool onwards;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.label; }

class FailedWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(FailedWaits, ChangeNoResult) {
  require_strace();
  if (HasFatalFailure()) return;
  const WaitCase& c = GetParam();
  // Enough echo lines to fill standard output's buffer several times over,
  // so that it is waited on more than once.
  constexpr int UNITS = 600;
  std::string source;
  for (int i = 0; i < UNITS; ++i) source += "      subroutine u" + std::to_string(i) + "\n      end\n";
  TempDir aux;
  write_file(aux / "stdin", "src.f\n");
  auto prepare = [&](const TempDir& dir) {
    write_file(dir / "src.f", source);
    if (c.fails_at_the_end) make_dir_or_throw(dir / ("u" + std::to_string(UNITS - 1) + ".f"));
  };
  const std::string waits = "?ppoll,?poll";
  auto command = [&](const std::string& inject) {
    std::vector<std::string> argv = strace_command(aux / "trace", waits, inject);
    argv.push_back(unitsplit_binary());
    return argv;
  };

  TempDir first;
  prepare(first);
  TracedRun reference = run_piped(command(""), first.path(), aux);
  ASSERT_EQ(reference.exit_status, c.fails_at_the_end ? 1 : 0) << reference.err;
  Files reference_files = files_of(first.path());
  std::map<std::string, int> counts = count_calls(reference.trace);
  int calls = counts["ppoll"] + counts["poll"];
  ASSERT_GT(calls, 1) << "the tool did not wait for its standard output";
  std::cout << "[ waits    ] ppoll x" << counts["ppoll"] << ", poll x" << counts["poll"] << "\n";

  for (const char* syscall : {"ppoll", "poll"}) {
    for (int n = 1; n <= counts[syscall]; ++n) {
      TempDir dir;
      prepare(dir);
      std::string inject = std::string(syscall) + ":error=ENOMEM:when=" + std::to_string(n) + (c.onwards ? "+" : "");
      TracedRun run = run_piped(command(inject), dir.path(), aux);
      SCOPED_TRACE(inject);
      EXPECT_FALSE(injected_lines(run.trace).empty()) << "no call was failed";
      EXPECT_EQ(run.term_signal, 0);
      EXPECT_EQ(run.exit_status, reference.exit_status);
      EXPECT_EQ(run.err, reference.err);
      EXPECT_EQ(files_of(dir.path()), reference_files);
      if (c.fails_at_the_end) {
        EXPECT_TRUE(starts_with(reference.out, run.out));
      } else {
        EXPECT_EQ(run.out, reference.out);
      }
    }
  }
}

const WaitCase WAIT_CASES[] = {
    {"CompleteRunOnce", false, false},
    {"CompleteRunOnwards", false, true},
    {"FatalEndOnce", true, false},
    {"FatalEndOnwards", true, true},
};

INSTANTIATE_TEST_SUITE_P(Each, FailedWaits, ::testing::ValuesIn(WAIT_CASES),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace e2e
