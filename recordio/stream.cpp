#include "stream.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "layer.hpp"

namespace recordio {

void open_stream(Stream& stream, int fd, char* buffer, std::size_t size, bool waits) {
  stream.fd = fd;
  stream.buffer = buffer;
  stream.size = size;
  stream.start = 0;
  stream.end = 0;
  stream.line_buffered = false;
  stream.waits = waits;
  stream.read_error = 0;
  stream.read_call = ::read;
  stream.lent = nullptr;
  stream.lent_length = 0;
}

std::size_t refill(Stream& stream) {
  stream.start = 0;
  stream.end = 0;
  if (stream.waits) wait_for_input(stream.fd);
  for (;;) {
    ssize_t n = stream.read_call(stream.fd, stream.buffer, stream.size);
    if (n > 0) {
      stream.end = static_cast<std::size_t>(n);
      return stream.end;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (stream.read_error == 0) stream.read_error = error_or_eio(errno);
    return 0;
  }
}

int write_all(int fd, const char* bytes, std::size_t count, bool waits) {
  while (count > 0) {
    std::size_t piece = count;
    if (waits) {
      if (g_layer.ending) {
        // An ending never waits: what the descriptor does not take now is lost.
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return 0;
        // No more than a pipe takes at once once it has room, so the write
        // itself never waits.
        if (piece > PIPE_BUF) piece = PIPE_BUF;
      } else {
        // Once there is room the write takes at least some bytes, and a
        // signal that arrives while it waits for more ends it with what it
        // took: the next wait is then the safe point. So everything held
        // goes in one write, not in pieces of what a pipe takes at once.
        wait_for_output(fd);
      }
    }
    ssize_t n = write(fd, bytes, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return error_or_eio(n < 0 ? errno : 0);
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

int flush(Stream& stream) {
  std::size_t held = stream.end;
  stream.end = 0;
  if (held == 0 && stream.lent_length != 0) {
    // Forgotten before they go, as held bytes are, so that an ending that
    // flushes again meanwhile does not hand them over twice.
    const char* lent = stream.lent;
    std::size_t length = stream.lent_length;
    stream.lent = nullptr;
    stream.lent_length = 0;
    return write_all(stream.fd, lent, length, stream.waits);
  }
  if (held == 0) return 0;
  return write_all(stream.fd, stream.buffer, held, stream.waits);
}

int put_bytes(Stream& stream, const char* bytes, std::size_t count) {
  int error = 0;
  if (count > stream.size - stream.end) {
    error = flush(stream);
    if (count >= stream.size) {
      int direct = write_all(stream.fd, bytes, count, stream.waits);
      return error != 0 ? error : direct;
    }
  }
  std::memcpy(stream.buffer + stream.end, bytes, count);
  stream.end += count;
  if (stream.line_buffered && std::memchr(bytes, '\n', count) != nullptr) {
    int flushed = flush(stream);
    if (error == 0) error = flushed;
  }
  return error;
}

// The bytes go over in the one write that the flush of the copy would
// make, so the descriptor sees exactly what it would.
int lend_bytes(Stream& stream, const char* bytes, std::size_t count) {
  if (stream.end != 0 || count == 0 || count > stream.size || stream.line_buffered)
    return put_bytes(stream, bytes, count);
  stream.lent = bytes;
  stream.lent_length = count;
  return 0;
}

}  // namespace recordio
