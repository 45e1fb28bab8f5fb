#pragma once
// The text a statement is recognised from, kept bounded: blanks collapsed to
// one, letters folded, a character constant reduced to one marker byte, the
// inside of each outermost parenthesised group kept only up to GROUP_KEPT
// bytes. No statement form needs more, and a statement of any length then
// costs a fixed amount of memory.

#include <cstddef>
#include <memory>
#include <string_view>

namespace splitter::free_form {

// Bytes of the kept text that no source byte outside a character context
// becomes (a source's own control bytes are kept as they are, but none of
// the forms accepts them, so a clash only makes a statement ordinary).
constexpr char CHARACTER_MARK = '\x01';
constexpr char INNER_OPEN = '\x02';
constexpr char INNER_CLOSE = '\x03';
constexpr char ELIDED = '\x04';

class StatementText {
 public:
  // Longest kept text; a statement whose text outgrows it is ordinary.
  static constexpr std::size_t CAP = 64 * 1024;
  // Bytes kept of the inside of one outermost group: enough for
  // `(parent:ancestor)` and `result(name)` with long names.
  static constexpr std::size_t GROUP_KEPT = 640;

  StatementText() : bytes_(new char[CAP]) {}

  void clear() {
    size_ = 0;
    depth_ = 0;
    group_used_ = 0;
    blank_pending_ = false;
    elided_ = false;
    ordinary_ = false;
  }

  bool empty() const { return size_ == 0; }
  // Known to be an ordinary statement already: nothing more is kept.
  bool ordinary() const { return ordinary_; }
  void make_ordinary() { ordinary_ = true; }
  std::string_view view() const { return {bytes_.get(), size_}; }

  void blank() { blank_pending_ = size_ != 0; }

  // A byte outside a character context, not a blank, letters already folded.
  void put(char c) {
    if (ordinary_) return;
    if (c == '(') {
      if (depth_++ == 0) {
        keep(c);
        group_used_ = 0;
        elided_ = false;
      } else {
        keep_inside(INNER_OPEN);
      }
      return;
    }
    if (c == ')' && depth_ != 0) {
      if (--depth_ == 0) {
        blank_pending_ = false;
        keep(c);
      } else {
        keep_inside(INNER_CLOSE);
      }
      return;
    }
    if (depth_ != 0) {
      keep_inside(c);
      return;
    }
    // None of the forms has these outside a group; only END INTERFACE takes
    // anything after its keywords, and it is decided before them.
    if ((c == '=' || c == ',' || c == ':' || c == '%') && !ends_interface()) {
      ordinary_ = true;
      return;
    }
    keep(c);
  }

  void character_constant() {
    if (ordinary_) return;
    if (depth_ != 0)
      keep_inside(CHARACTER_MARK);
    else
      keep(CHARACTER_MARK);
  }

 private:
  void keep(char c) {
    std::size_t need = blank_pending_ ? 2 : 1;
    if (size_ + need > CAP) {
      ordinary_ = true;
      return;
    }
    if (blank_pending_) bytes_[size_++] = ' ';
    blank_pending_ = false;
    bytes_[size_++] = c;
  }

  void keep_inside(char c) {
    if (group_used_ >= GROUP_KEPT) {
      blank_pending_ = false;
      if (!elided_) keep(ELIDED);
      elided_ = true;
      return;
    }
    group_used_ += blank_pending_ ? 2 : 1;
    keep(c);
  }

  bool ends_interface() const {
    std::string_view text = view();
    if (text.substr(0, 3) != "end") return false;
    text.remove_prefix(3);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text.substr(0, 9) == "interface";
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t depth_ = 0;
  std::size_t group_used_ = 0;
  bool blank_pending_ = false;
  bool elided_ = false;
  bool ordinary_ = false;
};

}  // namespace splitter::free_form
