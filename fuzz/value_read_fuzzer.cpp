// Fuzzes the read of the source name: the input bytes are standard input.
// The field and the amount of input consumed are checked against a direct
// model of the free-form value syntax; any difference traps.
//
// An input holding nothing but blanks, tabs and line ends ends the process
// through the fatal report, so such inputs are left out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layer.hpp"
#include "memory_file.hpp"
#include "recordio.hpp"

namespace {

constexpr int WIDTH = 256;
constexpr int END = -1;
constexpr char UNTOUCHED = '#';  // fill that shows a field left unchanged

// The model: what the field holds and how many bytes are consumed.
class Model {
 public:
  explicit Model(const std::vector<char>& input) : in_(input) {}

  std::string field() const { return field_; }
  std::size_t consumed() const { return pos_; }

  // Skips leading blanks, tabs and line ends, then reads at most one value. Only a value reaches
  // store(); a null, a leading comma or slash, or a quote left open keeps the UNTOUCHED fill, so
  // the comparison also shows a field written when it should not be.
  void run() {
    field_.assign(WIDTH, UNTOUCHED);
    for (;;) {
      int c = get();
      if (c == ' ' || c == '\t' || c == '\n') continue;
      if (c == ',') return finish();  // a null value: no trailing step
      if (c == '/') return finish();
      if (c == END) std::abort();     // left out by the caller
      put_back(c);
      break;
    }
    switch (value()) {
      case Result::Abandoned: return finish();
      case Result::Null: after_value(); return finish();
      case Result::Value:
        after_value();
        store();
        return finish();
    }
  }

 private:
  enum class Result { Value, Null, Abandoned };

  int get() {
    // Once the end is met it stays met, even after put_back(END), and finish() relies on that to
    // stop at once.
    if (eof_) return END;
    if (pos_ == in_.size()) {
      eof_ = true;
      return END;
    }
    return static_cast<unsigned char>(in_[pos_++]);
  }
  void put_back(int c) {
    // END took no byte, so stepping back for it would make consumed() one too small.
    if (c != END) --pos_;
  }
  static bool ends_unquoted(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/';
  }

  // Leading digits may be text or a repeat count, and only the byte after them decides: 12 and
  // 12ab are text as they stand, while 12*ab drops the digits and yields ab with count_ at 12.
  Result value() {
    int c = get();
    if (c >= '0' && c <= '9') {
      text_.push_back(static_cast<char>(c));
      count_ = c - '0';
      for (;;) {
        int d = get();
        if (d >= '0' && d <= '9') {
          text_.push_back(static_cast<char>(d));
          // Unsigned arithmetic lets a long count wrap without undefined behaviour: 4294967296
          // comes out as 0.
          count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_) * 10u +
                                             static_cast<std::uint32_t>(d - '0'));
          continue;
        }
        if (d == END || ends_unquoted(d)) {
          put_back(d);
          count_ = 1;
          return Result::Value;
        }
        // With a count of 0 the star is ordinary text, so 0*x is stored as those three bytes.
        if (d == '*' && count_ != 0) {
          text_.clear();
          return after_count();
        }
        text_.push_back(static_cast<char>(d));
        count_ = 1;
        return unquoted();
      }
    }
    put_back(c);
    return after_count();
  }

  // Reached after a star or, without a count, at the value's first byte. A line end directly after
  // the star is not a null here: it becomes the first byte of the text.
  Result after_count() {
    int d = get();
    if (d == '\'' || d == '"') return quoted(d);
    if (d == ' ' || d == '\t' || d == ',' || d == '/' || d == END) {
      put_back(d);
      return Result::Null;
    }
    text_.push_back(static_cast<char>(d));
    return unquoted();
  }

  Result unquoted() {
    for (;;) {
      int c = get();
      if (c == END) return Result::Value;
      if (ends_unquoted(c)) {
        put_back(c);
        return Result::Value;
      }
      text_.push_back(static_cast<char>(c));
    }
  }

  Result quoted(int q) {
    for (;;) {
      int c = get();
      if (c == END) return Result::Abandoned;
      if (c == q) {
        int e = get();
        // A doubled quote stands for one, so 'it''s' gives it's; any other byte after a quote ends
        // the value and is put back.
        if (e == q) {
          text_.push_back(static_cast<char>(q));
          continue;
        }
        put_back(e);
        return Result::Value;
      }
      if (c == '\n') {
        // A line end inside quotes is dropped, but a backslash just before it is replaced by the
        // line end.
        if (!text_.empty() && text_.back() == '\\') text_.back() = '\n';
        continue;
      }
      text_.push_back(static_cast<char>(c));
    }
  }

  void after_value() {
    int c = get();
    while (c == ' ' || c == '\t') c = get();
    if (!(c == ',' && count_ <= 1)) put_back(c);
  }

  // Text stops at the first NUL or at 256 bytes and is padded with blanks. An empty quoted value
  // therefore blanks the whole field, unlike a null.
  void store() {
    std::size_t length = text_.find('\0');
    if (length == std::string::npos) length = text_.size();
    if (length > static_cast<std::size_t>(WIDTH)) length = WIDTH;
    field_.assign(text_, 0, length);
    field_.resize(WIDTH, ' ');
  }

  // Consumes the rest of the line including its line end, whatever stands there.
  void finish() {
    if (eof_) return;
    for (int c = get(); c != END && c != '\n'; c = get()) {
    }
  }

  const std::vector<char>& in_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  std::int32_t count_ = 0;
  std::string text_;
  std::string field_;
};

// Must accept the same three bytes that run() skips, or run() would reach its abort. Empty input
// counts as separators too.
bool only_separators(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] != ' ' && data[i] != '\t' && data[i] != '\n') return false;
  return true;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "value read: %s\n", what);
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using recordio::g_layer;
  using recordio::INPUT_UNIT;
  if (only_separators(data, size)) return 0;

  if (!g_layer.started) recordio::layer_start();
  std::vector<char> input(data, data + size);
  int fd = memory_file(input.data(), input.size());
  if (fd < 0) return 0;

  // The unit's record outlives this input, so it is put back once the descriptor attached below is
  // closed.
  recordio::UnitRecord saved = g_layer.units[INPUT_UNIT];
  recordio::StreamBuffers& buffers = g_layer.buffers;
  recordio::attach_descriptor(INPUT_UNIT, fd, buffers.input, sizeof buffers.input, false);
  g_layer.busy = false;

  // Exactly the width, so that a write past the field is caught.
  char* field = new char[WIDTH];
  std::memset(field, UNTOUCHED, WIDTH);
  recordio::value_read(INPUT_UNIT, field, WIDTH);
  // The descriptor starts at offset 0, so its offset is the count of bytes consumed; input
  // buffered beyond the line must have been given back by now.
  long consumed = static_cast<long>(lseek(fd, 0, SEEK_CUR));
  bool busy = g_layer.busy;

  Model model(input);
  model.run();
  check(std::string(field, WIDTH) == model.field(), "the field differs from the model");
  check(consumed >= 0 && static_cast<std::size_t>(consumed) == model.consumed(),
        "the amount consumed differs from the model");
  check(!busy, "the busy mark is left set");

  delete[] field;
  close(fd);
  g_layer.units[INPUT_UNIT] = saved;
  return 0;
}
