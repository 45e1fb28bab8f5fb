// Output names that designate a FIFO or a block device. A FIFO is never
// opened: it would swallow the unit, or keep the run waiting once it is full.
// A block device is written, but it cannot be cut back to what was written,
// and the close says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

const std::string FIRST =
    "      subroutine first\n"
    "      end\n";
const std::string SECOND =
    "      subroutine second(x)\n"
    "      x = 2\n"
    "      end\n";

struct FifoCase {
  const char* label;
  std::string fifo;  // made with mkfifo
  std::string link;  // a symbolic link to the FIFO, when not empty
  std::string source;
  std::string out;
  std::vector<std::string> listing;
};

TEST(SpecialOutputs, AFifoOfTheOutputNameIsNeverOpened) {
  const std::string refusal =
      "open: output file is a FIFO\n"
      "apparent state: unit 11 named second.f\n"
      "lately reading sequential formatted external IO\n";
  const FifoCase cases[] = {
      {"the first unit's name", "second.f", "", SECOND, "", {"s.f", "second.f"}},
      {"a later unit's name: the earlier file stays as written", "second.f", "", FIRST + SECOND,
       echo_line("first.f"), {"first.f", "s.f", "second.f"}},
      {"a symbolic link to a FIFO", "pipe", "second.f", FIRST + SECOND, echo_line("first.f"),
       {"first.f", "pipe", "s.f", "second.f"}},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "s.f", c.source);
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0644), 0);
    if (!c.link.empty()) make_symlink(c.fifo, dir / c.link);
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "s.f\n";
    options.timeout_seconds = 20;

    RunResult r = run_unitsplit(options);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(list_dir(dir.path()), c.listing);
    EXPECT_TRUE(S_ISFIFO(stat_of(dir / c.fifo).st_mode));
    if (c.source != SECOND) {
      EXPECT_EQ(read_file(dir / "first.f"), FIRST);
    }
    // Nothing was written into the FIFO: a reader finds it without a writer.
    int reader = open((dir / c.fifo).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0);
    close(reader);
  }
}

// A loop device over an image file of the test's own: never a real disk.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    std::string command = "losetup --find --show '" + image + "' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[256];
      if (fgets(line, sizeof line, p) != nullptr) device_ = line;
      pclose(p);
    }
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
  }
  ~LoopDevice() {
    if (!device_.empty()) std::system(("losetup -d '" + device_ + "' 2>/dev/null").c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

TEST(SpecialOutputs, ABlockDeviceOfTheOutputNameCannotBeCutBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up a loop device";
  if (std::system("command -v losetup >/dev/null 2>&1") != 0) GTEST_SKIP() << "losetup is not installed";
  TempDir dir;
  const std::string image = dir / "image";
  write_file(image, std::string(64 * 1024, 'X'));
  LoopDevice loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device could be set up here";
  ASSERT_TRUE(S_ISBLK(stat_of(loop.device()).st_mode));
  make_symlink(loop.device(), dir / "second.f");
  write_file(dir / "s.f", SECOND);
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = "s.f\n";

  RunResult r = run_unitsplit(options);

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, echo_line("second.f"));
  EXPECT_EQ(r.err,
            "endfile: truncation failed in endfile\n"
            "apparent state: unit 10 (unnamed)\n"
            "last format: (a)\n"
            "lately reading sequential formatted external IO\n");
  // What was written reached the device, and the rest of it is as it was.
  int fd = open(loop.device().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string start(SECOND.size() + 1, '\0');
  ASSERT_EQ(pread(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  close(fd);
  EXPECT_EQ(start, SECOND + "X");
}

}  // namespace
}  // namespace e2e
