#pragma once
// A buffered byte stream over one descriptor, the record layer's own. A
// stream is either read or written while it is connected: the source and
// standard input are only read, outputs and the standard output and error
// only written, so one buffer and two indices serve both uses.

#include <sys/types.h>

#include <cstddef>

namespace recordio {

// read(2), or what a test puts in its place to make reads fail.
using ReadCall = ssize_t (*)(int fd, void* buffer, std::size_t count);

struct Stream {
  int fd = -1;
  char* buffer = nullptr;
  std::size_t size = 0;
  // Input: the unread bytes are buffer[start, end). Output: buffer[start,
  // end) is held, not yet handed to the descriptor; start moves only while
  // a flush hands the bytes over.
  std::size_t start = 0;
  std::size_t end = 0;
  // Output: everything held is handed over at every line end.
  bool line_buffered = false;
  // A pipe, FIFO, socket or terminal, which can keep a read or a write
  // waiting indefinitely: the stream then waits where a signal ends the run.
  bool waits = false;
  // The first read failure not yet taken note of, like a stream's error
  // indicator: an errno value, 0 for none.
  int read_error = 0;
  ReadCall read_call = nullptr;
  // Output: bytes lent instead of copied, standing where the lender keeps
  // them, handed over by the next flush in place of the held ones (there
  // are none while they are lent); start counts those already taken.
  const char* lent = nullptr;
  std::size_t lent_length = 0;
};

// Attaches `fd` with `buffer` of `size` bytes and forgets what was held. A
// one-byte buffer reads one byte at a time, so that nothing past what is
// asked for leaves a pipe or a shared file; an output without a buffer
// (size 0) hands every piece over at once.
void open_stream(Stream& stream, int fd, char* buffer, std::size_t size, bool waits);

// Input. Refills the buffer with one read: the number of bytes now unread,
// 0 at the end of the file or on a failure (noted in read_error).
std::size_t refill(Stream& stream);

inline std::size_t unread(const Stream& stream) { return stream.end - stream.start; }

// One byte, or -1 at the end of the file or on a failure.
inline int get_byte(Stream& stream) {
  if (stream.start == stream.end && refill(stream) == 0) return -1;
  return static_cast<unsigned char>(stream.buffer[stream.start++]);
}

// Takes back the byte the last get_byte returned, which is still in the buffer.
inline void unget_byte(Stream& stream) { --stream.start; }

// Output. Both return 0, or the errno value of a failure to hand bytes over;
// the bytes that could not be handed over are dropped.
int flush(Stream& stream);
int put_bytes(Stream& stream, const char* bytes, std::size_t count);
// Hands `count` bytes over as put_bytes does, but when put_bytes would only
// copy them into an empty buffer they are lent instead: they must then
// stay as they stand until the next flush, and nothing else may be put
// before it.
int lend_bytes(Stream& stream, const char* bytes, std::size_t count);

// Writes `count` bytes straight to `fd`, seeing partial writes and EINTR
// through. A descriptor that `waits` is waited on for room where a handled
// signal ends the run, except while the process ends: then it is not waited
// on at all, and what it does not take at once is dropped.
// The bytes taken are added to `taken` as they go, where it is given.
int write_all(int fd, const char* bytes, std::size_t count, bool waits, std::size_t* taken = nullptr);

}  // namespace recordio
