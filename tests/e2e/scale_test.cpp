// Splitting at scale: a large generated source with many units and one huge
// line. Memory must not grow with the input, no more than the source and one
// output file may be open besides the standard streams, and every file must
// hold exactly its unit.
//
// The sizes come from the environment so that the same test can be run once
// at full scale: UNITSPLIT_SCALE_BYTES (default 100 MiB) for the large source,
// UNITSPLIT_SCALE_LONG_LINE (default 64 MiB) for the one long line.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace e2e {
namespace {

constexpr long long MIB = 1024 * 1024;
constexpr long long BYTES_PER_UNIT = 5368;  // 200,000 units in a GiB

long long size_from_environment(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoll(value) : fallback;
}

std::string unit_name(long long unit) {
  char name[32];
  std::snprintf(name, sizeof name, "s%07lld", unit);
  return name;
}

// The lines of one unit, as the source holds them. Body lines vary in length
// and some carry trailing blanks, which the split removes.
std::string unit_source(long long unit, long long bytes) {
  std::string text = "      subroutine " + unit_name(unit) + "(a, n)\n";
  long long line = 0;
  while (static_cast<long long>(text.size()) < bytes - 16) {
    ++line;
    std::string body = "      a(" + std::to_string(line % 97) + ") = " + std::to_string(unit * 31 + line);
    if (line % 5 == 0) body += "     ";
    if (line % 7 == 0) body = "c     " + std::string(static_cast<std::size_t>(line % 60), 'x');
    text += body + "\n";
  }
  return text + "      end\n";
}

// What the split leaves of a unit: every line cut at 92 and trimmed.
std::string unit_output(const std::string& source) {
  std::string out;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    std::string line = source.substr(start, end - start);
    if (line.size() > 92) line.resize(92);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

struct Source {
  long long units = 0;
  long long long_line_unit = -1;
};

// Writes units until `bytes` are reached; unit `long_line_unit` carries one
// line of `long_line` bytes right after its header.
Source write_source(const std::string& path, long long bytes, long long long_line) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Source source;
  source.units = bytes / BYTES_PER_UNIT + 1;
  source.long_line_unit = long_line > 0 ? source.units / 2 : -1;
  for (long long unit = 1; unit <= source.units; ++unit) {
    std::string text = unit_source(unit, BYTES_PER_UNIT);
    if (unit == source.long_line_unit) {
      std::size_t header_end = text.find('\n') + 1;
      out.write(text.data(), static_cast<std::streamsize>(header_end));
      std::string chunk(MIB, 'L');
      for (long long left = long_line; left > 0; left -= MIB)
        out.write(chunk.data(), static_cast<std::streamsize>(left < MIB ? left : MIB));
      out.put('\n');
      out.write(text.data() + header_end, static_cast<std::streamsize>(text.size() - header_end));
    } else {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  return source;
}

struct ScaleRun {
  int exit_status = -1;
  long peak_rss_kib = -1;
  std::string err;
};

// Under the address sanitizer the memory figure would be the sanitizer's
// (shadow memory, quarantine of freed blocks), and its leak checker needs to
// trace the process itself: memory is then not measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEASURE_MEMORY = false;
#else
constexpr bool MEASURE_MEMORY = true;
#endif

// The high-water mark of a stopped process's own memory, from /proc.
long peak_rss_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  while (status >> field) {
    if (field == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// Runs the splitter on `name` in `dir` with room for exactly two descriptors
// beyond the standard three. The peak resident set is read when the process
// is about to exit (it is traced for that alone): the figure that wait4 gives
// would include the memory of this test process, inherited at the fork.
ScaleRun run_limited(const TempDir& dir, const std::string& name) {
  write_file(dir / "stdin.txt", name + "\n");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((dir / "stdin.txt").c_str(), O_RDONLY);
    int out = open((dir / "echo.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir((dir / "out").c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    struct rlimit files = {5, 5};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    if (MEASURE_MEMORY) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
      raise(SIGSTOP);
    }
    std::string binary = unitsplit_binary();
    execl(binary.c_str(), "unitsplit", static_cast<char*>(nullptr));
    _exit(127);
  }
  ScaleRun run;
  int status = 0;
  if (!MEASURE_MEMORY) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_file(dir / "stderr.txt");
    return run;
  }
  waitpid(pid, &status, 0);  // stopped before the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.peak_rss_kib = peak_rss_kib_of(pid);
    } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8)) && WIFSTOPPED(status)) {
      pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = read_file(dir / "stderr.txt");
  return run;
}

// Checks every output file and the echo lines against the generated units,
// one unit at a time, so the check itself stays small.
void expect_exact_split(const TempDir& dir, const Source& source, long long long_line) {
  std::ifstream echoes(dir / "echo.txt", std::ios::binary);
  std::string echo(258, '\0');
  long long mismatches = 0;
  for (long long unit = 1; unit <= source.units; ++unit) {
    std::string name = unit_name(unit) + ".f";
    echoes.read(echo.data(), 258);
    if (!echoes || echo != echo_line(name)) {
      ADD_FAILURE() << "echo line " << unit << " is not " << name;
      return;
    }
    std::string expected = unit_output(unit_source(unit, BYTES_PER_UNIT));
    if (unit == source.long_line_unit) {
      std::size_t header_end = expected.find('\n') + 1;
      expected.insert(header_end, std::string(static_cast<std::size_t>(long_line < 92 ? long_line : 92), 'L') + "\n");
    }
    if (read_file(dir / ("out/" + name)) != expected && ++mismatches <= 3)
      ADD_FAILURE() << name << " does not hold exactly its unit";
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(echoes.peek(), std::char_traits<char>::eof()) << "more echo lines than units";
  EXPECT_EQ(static_cast<long long>(list_dir(dir / "out").size()), source.units);
}

TEST(Scale, LargeSourceSplitsExactlyInFlatMemoryWithTwoFilesOpen) {
  long long large = size_from_environment("UNITSPLIT_SCALE_BYTES", 100 * MIB);
  long long long_line = size_from_environment("UNITSPLIT_SCALE_LONG_LINE", 64 * MIB);

  TempDir small_dir;
  ASSERT_EQ(mkdir((small_dir / "out").c_str(), 0755), 0);
  Source small_source = write_source(small_dir / "src.f", 10 * MIB, 0);
  ScaleRun small = run_limited(small_dir, "'../src.f'");
  ASSERT_EQ(small.exit_status, 0) << small.err;
  EXPECT_EQ(small.err, "");
  expect_exact_split(small_dir, small_source, 0);

  TempDir large_dir;
  ASSERT_EQ(mkdir((large_dir / "out").c_str(), 0755), 0);
  Source large_source = write_source(large_dir / "src.f", large, long_line);
  ScaleRun big = run_limited(large_dir, "'../src.f'");
  ASSERT_EQ(big.exit_status, 0) << big.err;
  EXPECT_EQ(big.err, "");
  expect_exact_split(large_dir, large_source, long_line);

  if (!MEASURE_MEMORY) return;
  std::printf("peak RSS: %ld KiB for 10 MiB, %ld KiB for %lld MiB with a %lld MiB line (%lld units)\n",
              small.peak_rss_kib, big.peak_rss_kib, large / MIB, long_line / MIB, large_source.units);
  ASSERT_GT(small.peak_rss_kib, 0) << "no memory figure from /proc";
  ASSERT_GT(big.peak_rss_kib, 0) << "no memory figure from /proc";
  // Flat: within 10 %, or within the pages by which runs of the same input
  // already differ here (which libc pages a run touches: up to 56 of them
  // between runs seen alike, so 80 are allowed).
  long tolerance = std::max(small.peak_rss_kib / 10, 320L);
  EXPECT_LE(big.peak_rss_kib, small.peak_rss_kib + tolerance);
  EXPECT_GE(big.peak_rss_kib, small.peak_rss_kib - tolerance);
  EXPECT_LE(big.peak_rss_kib, 4 * 1024);
}

}  // namespace
}  // namespace e2e
