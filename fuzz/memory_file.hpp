#pragma once
// A file in memory that holds the fuzzer's input, read from its first byte:
// the record layer's streams read descriptors.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

inline int memory_file(const void* bytes, std::size_t size) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, bytes, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
