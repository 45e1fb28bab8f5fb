#pragma once
// Watching a running child from outside: which system call it waits in, how
// much it left unread in a pipe, and whether it has ended, each with a bound
// so that a test fails instead of hanging.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {

inline bool proc_syscall_readable() { return access("/proc/self/syscall", R_OK) == 0; }

// The number of the system call `pid` is blocked in, or -1 while it runs.
inline long blocked_in(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first.empty() || !std::isdigit(static_cast<unsigned char>(first[0]))) return -1;
  return std::stol(first);
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline int unread_bytes(int fd) {
  int left = -1;
  return ioctl(fd, FIONREAD, &left) == 0 ? left : -1;
}

// Waits for `pid` to end, at most `limit`; its status, or -1 if it has not.
inline int ended_within(pid_t pid, std::chrono::milliseconds limit) {
  int status = -1;
  bool ended = within(limit, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  return ended ? status : -1;
}

// The write end of a FIFO, once the child has opened its read end.
inline int fifo_writer(const std::string& path) {
  int fd = -1;
  within(std::chrono::seconds(30), [&] {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0;
  });
  return fd;
}

}  // namespace e2e
