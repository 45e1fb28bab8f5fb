#pragma once
// Direct access to a stream's buffer, so that a line is found with one memchr
// instead of one call per byte, and a record is placed with one memcpy. glibc
// keeps the unread bytes between _IO_read_ptr and _IO_read_end and the room
// for output between _IO_write_ptr and _IO_write_end, exactly as its own
// getc_unlocked and putc_unlocked macros use them; elsewhere the buffer is
// opaque and the stream functions do all the work.

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace recordio {

#if defined(__GLIBC__)
inline std::size_t buffered_input(std::FILE* stream) {
  return static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
}
inline const char* buffered_input_start(std::FILE* stream) { return stream->_IO_read_ptr; }
inline void consume_buffered_input(std::FILE* stream, std::size_t count) {
  stream->_IO_read_ptr += count;
}
// Places the bytes in the output buffer when they fit without filling it.
inline bool put_buffered(std::FILE* stream, const char* bytes, std::size_t count) {
  if (stream->_IO_write_end - stream->_IO_write_ptr <= static_cast<std::ptrdiff_t>(count)) return false;
  std::memcpy(stream->_IO_write_ptr, bytes, count);
  stream->_IO_write_ptr += count;
  return true;
}
#else
inline bool put_buffered(std::FILE*, const char*, std::size_t) { return false; }
inline std::size_t buffered_input(std::FILE*) { return 0; }
inline const char* buffered_input_start(std::FILE*) { return nullptr; }
inline void consume_buffered_input(std::FILE*, std::size_t) {}
#endif

}  // namespace recordio
