// The one free-form value read from standard input: the source name.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

constexpr int END = EOF;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_quote(int c) { return c == '\'' || c == '"'; }
bool is_blank_or_tab(int c) { return c == ' ' || c == '\t'; }
// Blank, tab, line end, comma or slash end an unquoted value.
bool ends_unquoted(int c) { return is_blank_or_tab(c) || c == '\n' || c == ',' || c == '/'; }

// Reads one value byte by byte from the unit and gathers its text in g_layer.value_text, which
// outlives the reader. END stands for both end of file and a failed read; check_read_failure tells
// them apart.
class ValueReader {
 public:
  explicit ValueReader(UnitRecord& unit) : unit_(unit) {}

  int get() {
    if (unit_.end_of_file) return END;
    // Cleared so that a stale errno is not taken for this read's failure.
    errno = 0;
    int c = std::getc(unit_.stream);
    if (c == END) {
      if (std::ferror(unit_.stream)) {
        if (read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
      } else {
        // Remembered in the unit, so later calls return END without touching the stream again.
        unit_.end_of_file = true;
      }
    }
    return c;
  }

  void put_back(int c) {
    if (c != END) std::ungetc(c, unit_.stream);
  }

  void start_text() {
    std::free(g_layer.value_text);
    g_layer.value_text = static_cast<char*>(std::malloc(VALUE_TEXT_STEP));
    if (g_layer.value_text == nullptr) fatal_report(OUT_OF_FREE_SPACE, "no space");
    g_layer.value_room = VALUE_TEXT_STEP;
    length_ = 0;
  }

  // Keeps one byte of room for the closing NUL.
  void append(int c) {
    // With room for 8 bytes, say, the text grows once 7 are held, so close_text always finds its
    // place.
    if (length_ + 1 >= g_layer.value_room) {
      void* grown = std::realloc(g_layer.value_text, g_layer.value_room + VALUE_TEXT_STEP);
      if (grown == nullptr) fatal_report(OUT_OF_FREE_SPACE, "realloc failure");
      g_layer.value_text = static_cast<char*>(grown);
      g_layer.value_room += VALUE_TEXT_STEP;
    }
    g_layer.value_text[length_++] = static_cast<char>(c);
  }

  void drop_text() { length_ = 0; }
  std::size_t length() const { return length_; }
  char last() const { return g_layer.value_text[length_ - 1]; }
  void set_last(char c) { g_layer.value_text[length_ - 1] = c; }
  void close_text() { g_layer.value_text[length_] = '\0'; }

  void check_read_failure() {
    if (!std::ferror(unit_.stream)) return;
    int error = read_error_ != 0 ? read_error_ : EIO;
    std::clearerr(unit_.stream);
    fatal_report(error, "list in");
  }

 private:
  UnitRecord& unit_;
  std::size_t length_ = 0;
  int read_error_ = 0;
};

// Value has text to store; Null (nothing between separators, as in "3*,") and NoValue (a slash or
// an unclosed quote) both leave the caller's field as it was.
enum class Outcome { Value, Null, NoValue };

// Repeat counts never change what is stored; they are followed for the
// syntax alone, with 32-bit wraparound.
std::int32_t next_count(std::int32_t count, int digit) {
  // Unsigned arithmetic, because signed overflow is undefined. 4294967296 wraps to 0, and
  // read_value then takes a following '*' as part of the text.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) * 10u +
                                   static_cast<std::uint32_t>(digit - '0'));
}

Outcome read_unquoted(ValueReader& in) {
  for (;;) {
    int c = in.get();
    if (c == END) break;
    if (ends_unquoted(c)) {
      // The separator goes back for value_read, which deals with what trails a value.
      in.put_back(c);
      break;
    }
    in.append(c);
  }
  return Outcome::Value;
}

Outcome read_quoted(ValueReader& in, int quote) {
  for (;;) {
    int c = in.get();
    if (c == END) return Outcome::NoValue;
    if (c == quote) {
      int next = in.get();
      // A doubled quote stands for one: 'it''s' gives it's.
      if (next == quote) {
        in.append(quote);
        continue;
      }
      in.put_back(next);
      return Outcome::Value;
    }
    if (c == '\n') {
      // A line end inside quotes is dropped, so the text runs on, unless a backslash precedes it:
      // then the line end replaces the backslash.
      if (in.length() > 0 && in.last() == '\\') in.set_last('\n');
      continue;
    }
    in.append(c);
  }
}

// What follows a repeat count, or the first character of a value that does
// not start with a digit.
Outcome read_after_count(ValueReader& in) {
  int d = in.get();
  if (is_quote(d)) return read_quoted(in, d);
  if (d == END || is_blank_or_tab(d) || d == ',' || d == '/') {
    in.put_back(d);
    return Outcome::Null;
  }
  in.append(d);
  return read_unquoted(in);
}

// Leading digits may be a repeat count or the start of a name, so they are kept as text and
// counted at once. "12*abc" drops the digits at the '*' and gives "abc"; "2024.txt" and "2024"
// keep them.
Outcome read_value(ValueReader& in, std::int32_t& count) {
  in.start_text();
  int c = in.get();
  if (!is_digit(c)) {
    in.put_back(c);
    return read_after_count(in);
  }
  in.append(c);
  count = c - '0';
  for (;;) {
    int d = in.get();
    if (is_digit(d)) {
      in.append(d);
      count = next_count(count, d);
      continue;
    }
    if (d == END || ends_unquoted(d)) {
      in.put_back(d);
      // The digits were text after all; a count left above 1 would make value_read put a following
      // comma back.
      count = 1;
      return Outcome::Value;
    }
    if (d == '*' && count != 0) {
      in.drop_text();
      return read_after_count(in);
    }
    in.append(d);
    count = 1;
    return read_unquoted(in);
  }
}

// Cuts the text at `width` or pads it with blanks, and adds no NUL: "abc" in a field of 5 becomes
// "abc" and two blanks.
void store(const char* text, char* field, int width) {
  std::size_t length = std::strlen(text);
  std::size_t copied = length < static_cast<std::size_t>(width) ? length : width;
  std::memcpy(field, text, copied);
  std::memset(field + copied, ' ', static_cast<std::size_t>(width) - copied);
}

}  // namespace

void note_value_read(int number) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, true);
  g_layer.busy = false;
}

void value_read(int number, char* field, int width) {
  begin_operation(number, LIST_FORMAT, LIST_FORMAT_LENGTH, true);
  UnitRecord& unit = g_layer.units[number];
  ValueReader in(unit);
  std::int32_t count = 0;

  Outcome outcome = Outcome::NoValue;
  bool after_value = false;  // the trailing blanks and comma are passed over
  for (;;) {
    int c = in.get();
    // Line ends are passed over too, so the value may stand on a later line.
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c == ',') {
      outcome = Outcome::Null;
    } else if (c == '/') {
      outcome = Outcome::NoValue;
    } else if (c == END) {
      fatal_report(END_OF_FILE, "list in");
    } else {
      in.put_back(c);
      outcome = read_value(in, count);
      after_value = outcome != Outcome::NoValue;
    }
    break;
  }

  if (after_value) {
    int c = in.get();
    while (is_blank_or_tab(c)) c = in.get();
    // A line end must go back: the loop below stops at the first one it meets and would otherwise
    // swallow the next line.
    if (!(c == ',' && count <= 1)) in.put_back(c);
  }
  if (outcome != Outcome::NoValue || after_value) in.check_read_failure();
  if (outcome == Outcome::Value) {
    in.close_text();
    store(g_layer.value_text, field, width);
  }

  g_layer.busy = false;
  if (!unit.end_of_file) {
    // Drops the rest of the line with its line end, so that "a b" yields "a" and the next read
    // starts on a fresh line.
    for (int c = in.get(); c != END && c != '\n'; c = in.get()) {
    }
  }
}

}  // namespace recordio
