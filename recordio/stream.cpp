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

namespace {

// The first bytes of `count` at `bytes` that a descriptor which waits is
// given in one write: at most what a pipe takes at once, and up to a line
// end where there is one. A pipe with room takes such a write whole without
// waiting, so a signal always finds whole lines handed over, and an ending
// that hands over what still fits stops at a line end too: what it drops is
// whole lines, never the rest of one.
std::size_t piece_for_waiting(const char* bytes, std::size_t count) {
  if (count <= PIPE_BUF) return count;
  std::size_t line = PIPE_BUF;
  while (line > 0 && bytes[line - 1] != '\n') --line;
  return line > 0 ? line : PIPE_BUF;
}

}  // namespace

int write_all(int fd, const char* bytes, std::size_t count, bool waits, std::size_t* taken) {
  while (count > 0) {
    std::size_t piece = count;
    if (waits) {
      if (g_layer.ending) {
        // An ending never waits: what the descriptor does not take now is lost.
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return 0;
      } else {
        // The wait is the safe point where a signal ends the run.
        wait_for_output(fd);
      }
      piece = piece_for_waiting(bytes, count);
    }
    ssize_t n = write(fd, bytes, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return error_or_eio(n < 0 ? errno : 0);
    bytes += n;
    count -= static_cast<std::size_t>(n);
    if (taken != nullptr) *taken += static_cast<std::size_t>(n);
  }
  return 0;
}

int flush(Stream& stream) {
  const bool lent = stream.lent_length != 0;
  const char* held = lent ? stream.lent : stream.buffer;
  const std::size_t end = lent ? stream.lent_length : stream.end;
  int error = 0;
  if (stream.start < end) {
    // Taken from as they go, not forgotten first: a signal while the write
    // waits for room ends the run there, and that ending's flush hands over
    // just the bytes not yet taken, neither losing nor doubling any.
    error = write_all(stream.fd, held + stream.start, end - stream.start, stream.waits, &stream.start);
  }
  stream.start = 0;
  stream.end = 0;
  stream.lent = nullptr;
  stream.lent_length = 0;
  return error;
}

int put_bytes(Stream& stream, const char* bytes, std::size_t count) {
  if (count > stream.size - stream.end) {
    // Bytes after ones that were lost would make the file no prefix of
    // what it was to hold: none go after a failure.
    if (int error = flush(stream)) return error;
    if (count >= stream.size) return write_all(stream.fd, bytes, count, stream.waits);
  }
  std::memcpy(stream.buffer + stream.end, bytes, count);
  stream.end += count;
  if (stream.line_buffered && std::memchr(bytes, '\n', count) != nullptr) return flush(stream);
  return 0;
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
