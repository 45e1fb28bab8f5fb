// The driver's two ways of copying lines against each other: every line
// through its own read and write, and runs of lines that need no change
// handed over as they stand in the source's buffer. The input is split both
// ways, each into a directory of its own, and the files and the echo lines
// must be the same. The first byte chooses the source buffer's size (1 to
// 256 bytes), so that lines run across refills at every place.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "driver.hpp"
#include "layer.hpp"
#include "memory_file.hpp"
#include "recordio.hpp"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "span path differs from the exact path: %s\n", what);
    std::abort();
  }
}

std::string g_base;

// What a run of the fuzzer leaves: the source and the two empty directories.
void remove_scratch() {
  for (const char* entry : {"/source.input", "/exact", "/spans"}) remove((g_base + entry).c_str());
  rmdir(g_base.c_str());
}

std::string scratch_base() {
  if (g_base.empty()) {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/span-fuzz-XXXXXX");
    check(mkdtemp(pattern.data()) != nullptr, "no scratch directory");
    g_base = pattern;
    std::atexit(remove_scratch);
  }
  return g_base;
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

struct Result {
  std::map<std::string, std::string> files;
  std::string echoes;
};

// Splits `source_path` into the empty directory `dir` and takes the files
// away again; the current directory is the fuzzer's again afterwards, where
// it finds its inputs by their relative names.
Result split_into(const std::string& dir, const std::string& source_path, std::size_t buffer_size,
                  splitter::Copying copying) {
  using recordio::g_layer;
  check(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, "mkdir");
  int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(home >= 0, "the current directory cannot be kept");
  check(chdir(dir.c_str()) == 0, "chdir");
  int echoes = memfd_create("echo-lines", MFD_CLOEXEC);
  check(echoes >= 0, "memfd_create");
  recordio::StreamBuffers& buffers = g_layer.buffers;
  recordio::attach_descriptor(recordio::PRINT_UNIT, echoes, buffers.print, sizeof buffers.print, true);

  recordio::connect({.unit = recordio::SOURCE_UNIT,
                     .name = source_path.data(),
                     .length = static_cast<int>(source_path.size()),
                     .status = recordio::Status::Old,
                     .role = recordio::Role::Source});
  g_layer.units[recordio::SOURCE_UNIT].stream.size = buffer_size;
  splitter::RunState run;
  splitter::split_source(run, copying);
  check(recordio::flush(g_layer.units[recordio::PRINT_UNIT].stream) == 0, "echo lines not handed over");

  Result result;
  check(lseek(echoes, 0, SEEK_SET) == 0, "lseek");
  result.echoes = read_all(echoes);
  close(echoes);
  DIR* listing = opendir(".");
  check(listing != nullptr, "opendir");
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "an output file cannot be read back");
    result.files[name] = read_all(fd);
    close(fd);
    check(unlink(name.c_str()) == 0, "unlink");
  }
  closedir(listing);
  check(fchdir(home) == 0, "fchdir");
  close(home);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using recordio::g_layer;
  if (size == 0) return 0;
  if (!g_layer.started) recordio::layer_start();
  std::size_t buffer_size = 1 + static_cast<std::size_t>(data[0]);
  const std::string base = scratch_base();
  const std::string source_path = base + "/source.input";
  {
    int fd = open(source_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "the source cannot be written");
    check(write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1), "the source cannot be written");
    close(fd);
  }

  Result exact = split_into(base + "/exact", source_path, buffer_size, splitter::Copying::LineByLine);
  Result spans = split_into(base + "/spans", source_path, buffer_size, splitter::Copying::Spans);
  check(spans.echoes == exact.echoes, "the echo lines");
  check(spans.files.size() == exact.files.size(), "the set of files");
  for (const auto& [name, content] : exact.files) {
    auto found = spans.files.find(name);
    check(found != spans.files.end(), "a file is missing");
    check(found->second == content, "a file's content");
  }
  check(!g_layer.busy, "the busy mark is left set");
  return 0;
}
