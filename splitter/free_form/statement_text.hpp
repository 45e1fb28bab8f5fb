#pragma once
// The text a statement is recognised from, kept bounded: blanks collapsed to
// one, letters folded, a character constant reduced to one marker byte, the
// inside of an outermost parenthesised group kept only after `result` and
// `submodule` (the only groups whose inside a form looks at), and then only
// up to GROUP_KEPT bytes. A statement of any length costs a fixed amount of
// memory.
//
// Most statements are given up early: each word outside groups must be one
// that some form has there (a keyword, or a name right after a keyword that
// takes one, or digits), and only blanks, groups, `*` and a character
// constant may stand between words. Once a statement is known ordinary, or
// while it is inside a group whose inside is not kept, its bytes need not
// reach this class at all, which is what the scanner's fast path relies on.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace splitter::free_form {

// Bytes of the kept text that stand for something else (a source's own
// control bytes are kept as they are, but none of the forms accepts them,
// so a clash only makes a statement ordinary).
constexpr char CHARACTER_MARK = '\x01';
constexpr char INNER_OPEN = '\x02';
constexpr char INNER_CLOSE = '\x03';
constexpr char ELIDED = '\x04';

// Which bytes make up words, and every byte folded to lower case.
struct ByteTables {
  bool name[256] = {};
  char folded[256] = {};
  constexpr ByteTables() {
    for (int c = 0; c < 256; ++c) {
      name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      folded[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
};
inline constexpr ByteTables BYTE_TABLES;

// For each word length, the first letters and the last letters (bit 0 for
// `a`) of the words that StatementText::class_of() finds to be other than
// OTHER; a word longer than the table goes through the whole test.
struct KeywordLetters {
  std::uint32_t first_of_length[17] = {};
  std::uint32_t last_of_length[17] = {};
  constexpr KeywordLetters() {
    const char* const words[] = {"end",           "data",          "pure",         "real",         "type",
                                 "bind",          "class",         "block",        "module",       "impure",
                                 "simple",        "double",        "result",       "program",      "integer",
                                 "complex",       "logical",       "include",      "function",     "abstract",
                                 "endblock",      "submodule",     "procedure",    "blockdata",    "endmodule",
                                 "recursive",     "elemental",     "character",    "precision",    "subroutine",
                                 "endprogram",    "endfunction",   "endsubmodule", "endprocedure", "endblockdata",
                                 "endsubroutine", "non_recursive", "doublecomplex", "doubleprecision"};
    for (const char* word : words) {
      std::size_t n = 0;
      while (word[n] != 0) ++n;
      first_of_length[n] |= 1u << (word[0] - 'a');
      last_of_length[n] |= 1u << (word[n - 1] - 'a');
    }
    // Any word that begins with `interface` or `endinterface`, whatever
    // its last byte (bits from 26 on stand for the digits and `_`).
    for (std::size_t n = 9; n <= 16; ++n) first_of_length[n] |= 1u << ('i' - 'a');
    for (std::size_t n = 12; n <= 16; ++n) first_of_length[n] |= 1u << ('e' - 'a');
    for (std::size_t n = 9; n <= 16; ++n) last_of_length[n] = ~0u;
  }
};
inline constexpr KeywordLetters KEYWORD_LETTERS;

// A word of at most 16 bytes, each with bit 5 set, as two eight-byte
// halves, the first byte lowest (as a little-endian load reads them).
struct PackedWord {
  std::uint64_t low;
  std::uint64_t high;
};
template <std::size_t N>
consteval PackedWord packed(const char (&k)[N]) {
  static_assert(N <= 17, "a packed word has at most 16 bytes");
  PackedWord word{0, 0};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    std::uint64_t byte = static_cast<unsigned char>(k[i]) | 0x20u;
    if (i < 8)
      word.low |= byte << (8 * i);
    else
      word.high |= byte << (8 * (i - 8));
  }
  return word;
}

class StatementText {
 public:
  // Longest kept text; a statement whose text outgrows it is ordinary.
  static constexpr std::size_t CAP = 64 * 1024;
  // Bytes kept of the inside of one group: enough for `(parent:ancestor)`
  // and `result(name)` with long names.
  static constexpr std::size_t GROUP_KEPT = 640;
  // Bytes kept of one word, inside a group or outside: a name of more
  // makes a file name too long, and such a unit is nameless however long
  // its name is.
  static constexpr std::size_t WORD_TEXT_KEPT = 256;


  void clear() {
    size_ = 0;
    depth_ = 0;
    group_used_ = 0;
    word_length_ = 0;
    group_word_length_ = 0;
    words_ = 0;
    labelled_ = false;
    blank_pending_ = false;
    elided_ = false;
    ordinary_ = false;
    settled_ = false;
    named_ = false;
    keep_group_ = false;
    group_follows_keeper_ = false;
  }

  bool empty() const { return size_ == 0 && word_length_ == 0; }
  // Known to be an ordinary statement already.
  bool ordinary() const { return ordinary_; }
  // Nothing the statement's bytes do changes the text, except for the
  // parentheses of a group that is not kept.
  bool skipping() const { return ordinary_ || settled_ || (depth_ != 0 && !keep_group_); }
  // The text once the statement is complete; ordinary() may turn true here.
  // While skipping(): whether parentheses still count (a group not kept).
  bool counting_parentheses() const { return !ordinary_ && !settled_; }
  std::string_view finish() {
    end_word();
    return {bytes_, size_};
  }

  void blank() {
    if (depth_ == 0) end_word();
    group_word_length_ = 0;
    blank_pending_ = size_ != 0;
  }

  // A byte outside a character context, not a blank, letters already folded.
  void put(char c) {
    if (ordinary_ || settled_) return;
    if (depth_ != 0) {
      inside_group(c);
      return;
    }
    if (is_name_byte(c)) {
      if (word_length_ < sizeof word_) word_[word_length_] = c;
      if (word_length_++ < WORD_TEXT_KEPT) keep(c);
      return;
    }
    end_word();
    if (ordinary_ || settled_) return;
    if (c == '(') {
      keep(c);
      depth_ = 1;
      group_used_ = 0;
      elided_ = false;
      keep_group_ = group_follows_keeper_;
      return;
    }
    // None of the forms has anything else between its words.
    if (c != '*') {
      ordinary_ = true;
      return;
    }
    keep(c);
  }

  // A run of letters, digits and underscores as they stand in the source
  // (letters not yet folded): the same as put() of each byte, folded.
  // `complete` when the byte after the run is known to be no such byte; a
  // word that makes the statement ordinary then never reaches the text.
  void put_word(const char* run, std::size_t length, bool complete) {
    if (ordinary_ || settled_) return;
    if (depth_ != 0) {
      for (std::size_t i = 0; i < length; ++i) inside_group(folded(run[i]));
      return;
    }
    std::size_t stored = word_length_ < sizeof word_ ? std::min(length, sizeof word_ - word_length_) : 0;
    for (std::size_t i = 0; i < stored; ++i) word_[word_length_ + i] = folded(run[i]);
    WordClass kind = OTHER;
    bool classified = false;
    if (complete && word_length_ + length <= sizeof word_) {
      std::size_t before = word_length_;
      word_length_ += length;
      kind = word_class();
      classified = true;
      if (kind == OTHER && !named_ && !(word_[0] >= '0' && word_[0] <= '9')) {
        ordinary_ = true;
        word_length_ = 0;
        return;
      }
      word_length_ = before;
    }
    std::size_t kept = word_length_ < WORD_TEXT_KEPT ? std::min(length, WORD_TEXT_KEPT - word_length_) : 0;
    std::size_t need = kept + (blank_pending_ ? 1 : 0);
    if (size_ + need > CAP) {
      ordinary_ = true;
      return;
    }
    if (blank_pending_) bytes_[size_++] = ' ';
    blank_pending_ = false;
    if (word_length_ < sizeof word_ && stored >= kept)
      std::memcpy(bytes_ + size_, word_ + word_length_, kept);
    else
      for (std::size_t i = 0; i < kept; ++i) bytes_[size_ + i] = folded(run[i]);
    size_ += kept;
    word_length_ += length;
    if (classified)
      word_done(kind);
    else if (complete)
      end_word();
  }

  // A word that begins now, outside groups: the scanner folds its first
  // bytes straight into fresh_word() while it finds where the word ends,
  // then hands the whole run to put_fresh_word().
  bool takes_fresh_word() const { return depth_ == 0 && word_length_ == 0; }
  static constexpr std::size_t WORD_KEPT = 16;
  static_assert(sizeof KEYWORD_LETTERS.first_of_length / sizeof KEYWORD_LETTERS.first_of_length[0] == WORD_KEPT + 1);
  char* fresh_word() { return word_; }
  void put_fresh_word(const char* run, std::size_t length, bool complete) {
    WordClass kind = OTHER;
    bool classified = complete && length <= WORD_KEPT;
    if (classified) {
      word_length_ = length;
      kind = word_class();
      word_length_ = 0;
      if (kind == OTHER && !named_ && !(word_[0] >= '0' && word_[0] <= '9')) {
        ordinary_ = true;
        return;
      }
    }
    std::size_t kept = std::min(length, WORD_TEXT_KEPT);
    std::size_t need = kept + (blank_pending_ ? 1 : 0);
    if (size_ + need > CAP) {
      ordinary_ = true;
      return;
    }
    if (blank_pending_) bytes_[size_++] = ' ';
    blank_pending_ = false;
    if (length <= WORD_KEPT)
      std::memcpy(bytes_ + size_, word_, length);
    else
      for (std::size_t i = 0; i < kept; ++i) bytes_[size_ + i] = folded(run[i]);
    size_ += kept;
    word_length_ = length;
    if (classified)
      word_done(kind);
    else if (complete)
      end_word();
  }

  enum WordClass : std::uint8_t { OTHER = 0, KEYWORD = 1, TAKES_NAME = 2 };

  // What a word (folded, `length` bytes of it at `w`) can be in some form:
  // a keyword, or one that takes a name (or a group, then a name) after it.
  static WordClass class_of(const char* w, std::size_t length) {
    // Most words are no keyword by their length and their first and last
    // letters alone; the whole test stays out of line, so that they pay
    // for none of it.
    return length != 0 && may_be_keyword(w[0], w[length <= WORD_KEPT ? length - 1 : 0], length)
               ? keyword_class(w, length)
               : OTHER;
  }

  // Whether a word of `length` bytes whose first and last bytes, folded,
  // are `first` and `last` can be other than OTHER (`last` is not read
  // from WORD_KEPT bytes on).
  static bool may_be_keyword(char first, char last, std::size_t length) {
    unsigned letter = static_cast<unsigned char>(first) - static_cast<unsigned>('a');
    if (letter >= 26) return false;
    if (length >= sizeof KEYWORD_LETTERS.first_of_length / sizeof KEYWORD_LETTERS.first_of_length[0]) return true;
    unsigned last_letter = static_cast<unsigned char>(last) - static_cast<unsigned>('a');
    return (KEYWORD_LETTERS.first_of_length[length] >> letter & 1u) &&
           (last_letter >= 26 ? KEYWORD_LETTERS.last_of_length[length] == ~0u
                              : (KEYWORD_LETTERS.last_of_length[length] >> last_letter & 1u));
  }

  // What a word of `length` name bytes at `w` (16 bytes readable from
  // there) is, folded or as it stands in the source, and whether it is
  // `result`: eight bytes at a time, each byte with bit 5 set. That folds a
  // name's letters and changes no other byte of it but `_`, which becomes
  // one that no other name byte does, so the test is exact.
  static WordClass source_keyword_class(const char* w, std::size_t length, bool* result) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, w, 8);
    std::memcpy(&high, w + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap64(low);
      high = __builtin_bswap64(high);
    }
    low |= 0x2020202020202020ull;
    high |= 0x2020202020202020ull;
    if (length < 8) {
      low &= (std::uint64_t{1} << (8 * length)) - 1;
      high = 0;
    } else if (length < 16) {
      high &= (std::uint64_t{1} << (8 * (length - 8))) - 1;
    }
    *result = length == 6 && low == packed("result").low;
    auto is = [&](PackedWord k) { return low == k.low && high == k.high; };
    if (length >= 9 && low == packed("interfac").low && (high & 0xFF) == packed("e").low) return TAKES_NAME;
    if (length >= 12 && low == packed("endinter").low && (high & 0xFFFFFFFF) == packed("face").low)
      return TAKES_NAME;
    switch (length) {
      case 3:
        return is(packed("end")) ? KEYWORD : OTHER;
      case 4:
        if (is(packed("data"))) return TAKES_NAME;
        return is(packed("pure")) || is(packed("real")) || is(packed("type")) || is(packed("bind")) ? KEYWORD : OTHER;
      case 5:
        return is(packed("class")) || is(packed("block")) ? KEYWORD : OTHER;
      case 6:
        if (is(packed("module"))) return TAKES_NAME;
        return is(packed("impure")) || is(packed("simple")) || is(packed("double")) ||
               is(packed("result")) ? KEYWORD : OTHER;
      case 7:
        if (is(packed("program"))) return TAKES_NAME;
        return is(packed("integer")) || is(packed("complex")) || is(packed("logical")) ||
               is(packed("include")) ? KEYWORD : OTHER;
      case 8:
        if (is(packed("function"))) return TAKES_NAME;
        return is(packed("abstract")) || is(packed("endblock")) ? KEYWORD : OTHER;
      case 9:
        if (is(packed("submodule")) || is(packed("procedure")) || is(packed("blockdata")) ||
            is(packed("endmodule")))
          return TAKES_NAME;
        return is(packed("recursive")) || is(packed("elemental")) || is(packed("character")) ||
               is(packed("precision")) ? KEYWORD : OTHER;
      case 10:
        return is(packed("subroutine")) || is(packed("endprogram")) ? TAKES_NAME : OTHER;
      case 11:
        return is(packed("endfunction")) ? TAKES_NAME : OTHER;
      case 12:
        return is(packed("endsubmodule")) || is(packed("endprocedure")) ||
               is(packed("endblockdata")) ? TAKES_NAME : OTHER;
      case 13:
        if (is(packed("endsubroutine"))) return TAKES_NAME;
        return is(packed("non_recursive")) || is(packed("doublecomplex")) ? KEYWORD : OTHER;
      case 15:
        return is(packed("doubleprecision")) ? KEYWORD : OTHER;
      default:
        return OTHER;
    }
  }

  // The whole test of a folded word (16 bytes readable at `w`), kept out of
  // line.
  [[gnu::noinline]] static WordClass keyword_class(const char* w, std::size_t length) {
    bool result = false;
    return source_keyword_class(w, length, &result);
  }

  static char folded(char c) { return BYTE_TABLES.folded[static_cast<unsigned char>(c)]; }
  static bool is_source_name_byte(char c) { return BYTE_TABLES.name[static_cast<unsigned char>(c)]; }

  void character_constant() {
    if (ordinary_ || settled_) return;
    if (depth_ == 0) {
      end_word();
      keep(CHARACTER_MARK);
    } else if (keep_group_) {
      group_word_length_ = 0;
      keep_inside(CHARACTER_MARK);
    }
  }

 private:
  static bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }

  void inside_group(char c) {
    if (is_name_byte(c)) {
      if (keep_group_ && group_word_length_++ < WORD_TEXT_KEPT) keep_inside(c);
      return;
    }
    group_word_length_ = 0;
    if (c == '(') {
      ++depth_;
      if (keep_group_) keep_inside(INNER_OPEN);
      return;
    }
    if (c == ')') {
      if (--depth_ == 0) {
        blank_pending_ = false;
        keep(c);
        return;
      }
      if (keep_group_) keep_inside(INNER_CLOSE);
      return;
    }
    if (keep_group_) keep_inside(c);
  }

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

  template <std::size_t N>
  bool word_is(const char (&w)[N]) const {
    return word_length_ == N - 1 && std::memcmp(word_, w, N - 1) == 0;
  }
  template <std::size_t N>
  bool word_begins(const char (&w)[N]) const {
    return word_length_ >= N - 1 && std::memcmp(word_, w, N - 1) == 0;
  }

  WordClass word_class() const { return class_of(word_, word_length_); }

  bool all_digits() const {
    for (std::size_t i = 0; i < word_length_; ++i)
      if (word_[i] < '0' || word_[i] > '9') return false;
    return true;
  }

  void end_word() {
    if (word_length_ == 0) return;
    WordClass kind = word_length_ <= sizeof word_ || word_begins("interface") || word_begins("endinterface")
                         ? word_class()
                         : OTHER;
    word_done(kind);
  }

  // The word just read, of class `kind`, is complete.
  void word_done(WordClass kind) {
    bool digits = word_[0] >= '0' && word_[0] <= '9';
    // A label before the first word is passed over: the words of a form
    // count from after it.
    if (digits && words_ == 0 && !labelled_ && word_length_ <= 5 && all_digits()) {
      labelled_ = true;
      word_length_ = 0;
      return;
    }
    if (kind == OTHER && !named_ && !digits) {
      ordinary_ = true;
      word_length_ = 0;
      return;
    }
    // END INTERFACE takes anything after it: nothing more need be kept.
    if ((words_ == 0 && word_begins("endinterface")) || (words_ == 1 && first_word_end_ && word_begins("interface")))
      settled_ = true;
    if (words_ == 0) first_word_end_ = word_is("end");
    group_follows_keeper_ = word_is("result") || word_is("submodule");
    named_ = kind == TAKES_NAME;
    ++words_;
    word_length_ = 0;
  }

  char bytes_[CAP];
  std::size_t size_ = 0;
  std::size_t depth_ = 0;
  std::size_t group_used_ = 0;
  std::size_t word_length_ = 0;  // of the word being read, outside groups
  std::size_t group_word_length_ = 0;  // of the one being read inside a kept group
  std::size_t words_ = 0;
  char word_[WORD_KEPT] = {};
  bool blank_pending_ = false;
  bool elided_ = false;
  bool ordinary_ = false;
  bool settled_ = false;      // END INTERFACE
  bool named_ = false;        // the word before takes a name
  bool keep_group_ = false;   // the inside of the open group is kept
  bool group_follows_keeper_ = false;
  bool first_word_end_ = false;
  bool labelled_ = false;  // a label came before the first word
};

}  // namespace splitter::free_form
