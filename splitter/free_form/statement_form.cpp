/*
 * Decides which splitting-relevant form a statement has by matching its bounded, folded text from
 * left to right, with no backtracking beyond copies of a small reading position.
 * recognise_statement() takes off a label, then uses the first letter to choose which matchers to
 * try. Each matcher gets the Cursor by value, so one that fails leaves the next to start again
 * from the first letter. A matcher must account for the whole text, except after END INTERFACE;
 * otherwise the statement is Ordinary. Names come back as views into the caller's text and last
 * only as long as it does.
 */
#include "statement_form.hpp"

#include <array>

#include "statement_text.hpp"

namespace splitter::free_form {
namespace {

// Lower case only: the text arrives with its letters already folded, and an upper-case letter
// would end a name here.
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// A reading position in the kept text. Blanks there are single, so `b` of
// the forms is exactly one blank and `b?` at most one.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  bool blank() { return take(' '); }
  void optional_blank() { take(' '); }

  bool take(char c) {
    // peek() also gives '\0' at the end, so without at_end() a take('\0') there would move past
    // the text.
    if (peek() != c || at_end()) return false;
    ++at_;
    return true;
  }

  // The bytes from `from` on, at most `count`: a view cut by hand, since
  // substr would bring in the C++ run-time library for its exception.
  std::string_view slice(std::size_t from, std::size_t count) const {
    if (from > text_.size()) from = text_.size();
    // Compared with what is left rather than by adding from and count, which could overflow.
    if (count > text_.size() - from) count = text_.size() - from;
    return std::string_view(text_.data() + from, count);
  }

  // Matches a prefix, not a whole word: `functionx` passes word("function"). Callers must check
  // what follows, by blank(), group() or at_end(). On failure the position stays, so alternatives
  // can be tried in turn.
  bool word(std::string_view w) {
    if (!slice(at_, w.size()).starts_with(w)) return false;
    at_ += w.size();
    return true;
  }

  // Takes the longest run of name bytes; on failure neither the position nor `out` changes.
  bool name(std::string_view& out) {
    if (!is_letter(peek())) return false;
    std::size_t from = at_;
    while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    out = slice(from, at_ - from);
    return true;
  }

  bool name() {
    std::string_view ignored;
    return name(ignored);
  }

  bool digits() {
    std::size_t from = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    return at_ != from;
  }

  // A parenthesised group; its inside (nested groups and character
  // constants as the text keeps them) in `inside`.
  bool group(std::string_view& inside) {
    if (peek() != '(') return false;
    // The first `)` is the matching one, because the text keeps nested parentheses as INNER_OPEN
    // and INNER_CLOSE and a character constant as a single byte.
    std::size_t close = text_.find(')', at_ + 1);
    if (close == std::string_view::npos) return false;
    inside = slice(at_ + 1, close - at_ - 1);
    at_ = close + 1;
    return true;
  }

  bool group() {
    std::string_view ignored;
    return group(ignored);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// True for `f` or ` f `, false for an empty inside or for `f,g`.
bool lone_name(std::string_view inside) {
  Cursor c(inside);
  c.optional_blank();
  if (!c.name()) return false;
  c.optional_blank();
  return c.at_end();
}

// One prefix of a SUBROUTINE or FUNCTION statement; `closed` tells whether
// it ended with a `)`, after which the blank before the next word may go.
bool prefix(Cursor& c, bool& closed) {
  closed = false;
  static constexpr std::array<std::string_view, 7> PLAIN = {
      "recursive", "non_recursive", "pure", "impure", "elemental", "module", "simple"};
  for (std::string_view word : PLAIN)
    if (c.word(word)) return true;
  static constexpr std::array<std::string_view, 5> INTRINSIC = {"integer", "real", "complex", "logical",
                                                                "character"};
  for (std::string_view word : INTRINSIC) {
    if (!c.word(word)) continue;
    // In `integer function f(n)` the blank belongs to the next word, not to a selector. It is
    // given back below, since subprogram() insists on a blank after a prefix that did not end with
    // `)`.
    Cursor before_selector = c;
    c.optional_blank();
    if (c.peek() == '(') return closed = c.group();
    if (c.take('*')) {
      c.optional_blank();
      if (c.peek() == '(') return closed = c.group();
      // After `real*8` the prefix ends in a digit, so `closed` stays false and a blank must
      // follow.
      return c.digits();
    }
    c = before_selector;
    return true;
  }
  if (c.word("double")) {
    c.optional_blank();
    return c.word("precision") || c.word("complex");
  }
  if (c.word("type") || c.word("class")) {
    c.optional_blank();
    return closed = c.group();
  }
  return false;
}

// Accepts `s`, `s(a)` and `s(a) bind(c)`; BIND without an argument list before it is refused.
bool subroutine_rest(Cursor& c, std::string_view& name) {
  if (!c.name(name)) return false;
  if (c.at_end()) return true;
  c.optional_blank();
  if (!c.group()) return false;
  if (c.at_end()) return true;
  c.optional_blank();
  if (!c.word("bind")) return false;
  c.optional_blank();
  return c.group() && c.at_end();
}

// Unlike a subroutine, a function must have its parentheses, even when empty. RESULT and BIND may
// follow in either order, each at most once.
bool function_rest(Cursor& c, std::string_view& name) {
  if (!c.name(name)) return false;
  c.optional_blank();
  if (!c.group()) return false;
  bool result = false;
  bool bind = false;
  // Each round consumes a suffix or returns, so the loop ends.
  while (!c.at_end()) {
    c.optional_blank();
    std::string_view inside;
    if (!result && c.word("result")) {
      c.optional_blank();
      if (!c.group(inside) || !lone_name(inside)) return false;
      result = true;
    } else if (!bind && c.word("bind")) {
      c.optional_blank();
      if (!c.group()) return false;
      bind = true;
    } else {
      return false;
    }
  }
  return true;
}

// Strips prefixes until SUBROUTINE or FUNCTION is found. For `pure integer(4)function f(n)` the
// rounds take `pure` and its blank, then `integer(4)`, then match `function` with the name `f`.
// Once the keyword and its blank are found, the rest alone decides.
Recognised subprogram(Cursor c) {
  for (;;) {
    Cursor keyword = c;
    std::string_view name;
    if (keyword.word("subroutine") && keyword.blank())
      return subroutine_rest(keyword, name) ? Recognised{StatementForm::Subroutine, name} : Recognised{};
    keyword = c;
    if (keyword.word("function") && keyword.blank())
      return function_rest(keyword, name) ? Recognised{StatementForm::Function, name} : Recognised{};
    bool closed = false;
    if (!prefix(c, closed)) return {};
    // blank() has to run first, so that a blank after a `)` is consumed as well; the next round
    // expects a word at once.
    if (!c.blank() && !closed) return {};
  }
}

Recognised end_statement(Cursor c) {
  if (!c.word("end")) return {};
  if (c.at_end()) return {StatementForm::End, {}};
  Cursor kind = c;
  kind.optional_blank();
  // Whatever follows is ignored, as in `end interface operator(+)`: the kept text stops being
  // collected at this point, so its tail cannot be relied on.
  if (kind.word("interface")) return {StatementForm::EndInterface, {}};
  static constexpr std::array<std::string_view, 6> KINDS = {"subroutine", "function",  "program",
                                                            "module",     "submodule", "procedure"};
  bool matched = false;
  for (std::string_view word : KINDS)
    if (kind.word(word)) {
      matched = true;
      break;
    }
  if (!matched) {
    // BLOCK counts only together with DATA; a plain `end block` is Ordinary, as are `end if` and
    // `end do`.
    if (!kind.word("block")) return {};
    kind.optional_blank();
    if (!kind.word("data")) return {};
  }
  if (kind.at_end()) return {StatementForm::End, {}};
  // The name after END is neither compared with the unit's nor returned.
  if (kind.blank() && kind.name() && kind.at_end()) return {StatementForm::End, {}};
  return {};
}

Recognised module_statement(Cursor c) {
  if (!c.word("module") || !c.blank()) return {};
  std::string_view name;
  if (!c.name(name)) return {};
  // A lone `module procedure` names no module. `module subroutine s` also fails here, and the
  // caller then tries subprogram(), where `module` is a prefix.
  if (c.at_end()) return name == "procedure" ? Recognised{} : Recognised{StatementForm::Module, name};
  if (name != "procedure" || !c.blank()) return {};
  std::string_view procedure;
  // Exactly one name: with a list, as in `module procedure a, b`, the statement is Ordinary.
  if (c.name(procedure) && c.at_end()) return {StatementForm::SeparateProcedure, procedure};
  return {};
}

// For `submodule(a:b) c` the result is `c`; the names in the parentheses are only checked for
// shape, one name or two with a colon between.
Recognised submodule_statement(Cursor c) {
  if (!c.word("submodule")) return {};
  c.optional_blank();
  std::string_view inside;
  if (!c.group(inside)) return {};
  Cursor parent(inside);
  parent.optional_blank();
  if (!parent.name()) return {};
  parent.optional_blank();
  if (parent.take(':')) {
    parent.optional_blank();
    if (!parent.name()) return {};
    parent.optional_blank();
  }
  if (!parent.at_end()) return {};
  c.optional_blank();
  std::string_view name;
  if (c.name(name) && c.at_end()) return {StatementForm::Submodule, name};
  return {};
}

Recognised block_data(Cursor c) {
  if (!c.word("block")) return {};
  c.optional_blank();
  if (!c.word("data")) return {};
  // The name is optional, so an empty one is a valid result here.
  if (c.at_end()) return {StatementForm::BlockData, {}};
  std::string_view name;
  if (c.blank() && c.name(name) && c.at_end()) return {StatementForm::BlockData, name};
  return {};
}

Recognised interface_statement(Cursor c) {
  // Without `abstract` the position has not moved and the test falls through, so both spellings
  // share the code below.
  if (c.word("abstract") && !c.blank()) return {};
  if (!c.word("interface")) return {};
  if (c.at_end()) return {StatementForm::Interface, {}};
  c.optional_blank();
  if (!c.name()) return {};
  if (c.at_end()) return {StatementForm::Interface, {}};
  c.optional_blank();
  // The group serves forms such as `operator(+)` and `assignment(=)`; its inside is not examined.
  if (c.group() && c.at_end()) return {StatementForm::Interface, {}};
  return {};
}

Recognised program_statement(Cursor c) {
  std::string_view name;
  if (c.word("program") && c.blank() && c.name(name) && c.at_end()) return {StatementForm::Program, name};
  return {};
}

Recognised include_line(Cursor c) {
  if (!c.word("include")) return {};
  c.optional_blank();
  // The file name's constant is one CHARACTER_MARK in the text, and nothing may follow it.
  if (c.take(CHARACTER_MARK) && c.at_end()) return {StatementForm::Include, {}};
  return {};
}

// A label: 1 to 5 digits and a blank.
std::string_view without_label(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  // `10 end` becomes `end`; six digits, or digits without a blank after them, leave the text as it
  // is.
  if (digits >= 1 && digits <= 5 && digits < text.size() && text[digits] == ' ') text.remove_prefix(digits + 1);
  return text;
}

}  // namespace

Recognised recognise_statement(std::string_view text) {
  const std::size_t whole = text.size();
  text = without_label(text);
  // An INCLUDE line is no statement and takes no label: labelled, it is
  // an ordinary statement.
  const bool labelled = text.size() != whole;
  // front() below needs at least one byte.
  if (text.empty()) return {};
  Cursor c(text);
  // The first letter picks the few forms worth trying.
  switch (text.front()) {
    case 'e':
      if (Recognised r = end_statement(c); r.form != StatementForm::Ordinary) return r;
      return subprogram(c);
    case 'p':
      if (Recognised r = program_statement(c); r.form != StatementForm::Ordinary) return r;
      return subprogram(c);
    case 'm':
      if (Recognised r = module_statement(c); r.form != StatementForm::Ordinary) return r;
      return subprogram(c);
    case 's':
      if (Recognised r = submodule_statement(c); r.form != StatementForm::Ordinary) return r;
      return subprogram(c);
    // No subprogram prefix begins with `b` or `a`, so these two cases have no second try.
    case 'b':
      return block_data(c);
    case 'a':
      return interface_statement(c);
    case 'i':
      if (Recognised r = interface_statement(c); r.form != StatementForm::Ordinary) return r;
      // A labelled INCLUDE goes on to subprogram(), which knows no such prefix and returns
      // Ordinary.
      if (Recognised r = include_line(c); !labelled && r.form != StatementForm::Ordinary) return r;
      return subprogram(c);
    default:
      return subprogram(c);
  }
}

}  // namespace splitter::free_form
