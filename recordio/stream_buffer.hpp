#pragma once
// Direct access to the unread bytes of a read stream's buffer, so that a line
// is found with one memchr instead of one call per byte. glibc keeps these
// bytes between _IO_read_ptr and _IO_read_end (its own getc_unlocked macro
// reads them the same way); elsewhere the buffer is opaque and reads go byte
// by byte.

#include <cstddef>
#include <cstdio>

namespace recordio {

#if defined(__GLIBC__)
inline std::size_t buffered_input(std::FILE* stream) {
  return static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
}
inline const char* buffered_input_start(std::FILE* stream) { return stream->_IO_read_ptr; }
inline void consume_buffered_input(std::FILE* stream, std::size_t count) {
  stream->_IO_read_ptr += count;
}
#else
inline std::size_t buffered_input(std::FILE*) { return 0; }
inline const char* buffered_input_start(std::FILE*) { return nullptr; }
inline void consume_buffered_input(std::FILE*, std::size_t) {}
#endif

}  // namespace recordio
