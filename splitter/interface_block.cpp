// The statements are recognised on the line as read, without building its
// lower-cased, blank-compressed copy: lower-casing changes only the letters
// A to Z and compression only the length of blank runs, so each form of the
// compressed text corresponds to one form of the raw text. "end interface"
// there is "end", one or more blanks and "interface" here, and so on.

#include "interface_block.hpp"

namespace splitter {
namespace {

int skip_blanks(const char* line, int length, int at) {
  while (at < length && line[at] == ' ') ++at;
  return at;
}

// Setting bit 5 turns "A".."Z" into "a".."z" and leaves those alone; no
// other byte becomes a lower-case letter, so the comparison ignores case
// exactly as lower-casing does.
bool word_at(const char* line, int length, int at, const char* word, int word_length) {
  if (length - at < word_length) return false;
  for (int i = 0; i < word_length; ++i)
    if ((line[at + i] | 0x20) != word[i]) return false;
  return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What may follow the statement's words at `at`: nothing but blanks and
// carriage returns (a CRLF source keeps its CR), or blanks and then a
// letter or the "!" of a comment. "interface operator(+)" opens a block,
// "interface = 1" assigns to a variable.
bool statement_ends_at(const char* line, int length, int at) {
  int rest = at;
  while (rest < length && (line[rest] == ' ' || line[rest] == '\r')) ++rest;
  if (rest == length) return true;
  if (line[at] != ' ') return false;
  // A byte that is neither blank nor CR lies ahead, so this stays in the line.
  char next = line[skip_blanks(line, length, at)];
  return is_letter(next) || next == '!';
}

bool interface_word_at(const char* line, int length, int at) {
  return word_at(line, length, at, "interface", 9) && statement_ends_at(line, length, at + 9);
}

}  // namespace

InterfaceStatement classify_candidate(const char* line, int length, int first_word) {
  int at = first_word;
  if (interface_word_at(line, length, at)) return InterfaceStatement::Start;
  if (word_at(line, length, at, "abstract", 8)) {
    int next = at + 8;
    if (next < length && line[next] == ' ' && interface_word_at(line, length, skip_blanks(line, length, next)))
      return InterfaceStatement::Start;
    return InterfaceStatement::Other;
  }
  // "endinterface" and "end interface" alike.
  if (word_at(line, length, at, "end", 3) && interface_word_at(line, length, skip_blanks(line, length, at + 3)))
    return InterfaceStatement::End;
  return InterfaceStatement::Other;
}

}  // namespace splitter
