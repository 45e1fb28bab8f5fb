// Fuzzes unit-header recognition, output naming and the interface-block
// statements: the input is one source line (its first 92 bytes; three more
// bytes in front give the unit count). The verdicts and the name are checked
// against a direct model of the rules and against properties every output
// name has; any violation traps.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "chars.hpp"
#include "header.hpp"
#include "interface_block.hpp"
#include "output_name.hpp"
#include "text_field.hpp"

namespace {

using chars::LINE_WIDTH;
using chars::NAME_WIDTH;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "header and name: %s\n", what);
    __builtin_trap();
  }
}

struct Verdict {
  bool is_header = false;
  int name_start = 0;
  std::string name;  // the whole 256-byte field, for a header
};

// Lower case for A to Z only; leading blanks dropped, every inner run of
// blanks made one blank, the rest blank.
std::string normalise(const std::string& line) {
  std::string lowered = line;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string out;
  bool pending = false;
  for (char c : lowered) {
    if (c == ' ') {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  out.resize(LINE_WIDTH, ' ');
  return out;
}

Verdict model(const std::string& line, std::int32_t count) {
  Verdict v;
  if (line.compare(0, 6, "      ") != 0) return v;
  std::string norm = normalise(line);
  static const char* const KEYWORDS[] = {"subroutine ", "function ", "program ", "block data "};
  for (const char* keyword : KEYWORDS) {
    std::size_t found = norm.rfind(keyword);
    if (found == std::string::npos) continue;
    int p = static_cast<int>(found) + 1;
    // An apostrophe in positions 7 to p rejects the line.
    for (int pos = 7; pos <= p; ++pos)
      if (norm[static_cast<std::size_t>(pos - 1)] == '\'') return v;
    // An END statement closes a unit and starts none.
    std::string before = norm.substr(0, static_cast<std::size_t>(p - 1));
    if (before == "end" || before == "end ") return v;
    v.is_header = true;
    v.name_start = p + static_cast<int>(std::strlen(keyword));
    std::string name;
    for (int pos = v.name_start; pos <= LINE_WIDTH; ++pos) {
      char c = norm[static_cast<std::size_t>(pos - 1)];
      if (c == ' ' || c == '(') break;
      name += c;
    }
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
      char numbered[8];
      if (count >= 1 && count <= 99999)
        std::snprintf(numbered, sizeof numbered, "z%05d", static_cast<int>(count));
      else
        std::snprintf(numbered, sizeof numbered, "z*****");
      name = numbered;
    }
    v.name = name + ".f";
    v.name.resize(NAME_WIDTH, ' ');
    return v;
  }
  return v;
}

// The statement on its normalised text, without the blanks and carriage
// returns at its end: the word alone, or the word, a blank and a letter or "!".
splitter::InterfaceStatement interface_model(const std::string& line) {
  using splitter::InterfaceStatement;
  if (line.compare(0, 6, "      ") != 0) return InterfaceStatement::Other;
  std::string text = normalise(line);
  text.erase(text.find_last_not_of(" \r") + 1);
  auto is = [&](const std::string& word) {
    if (text == word) return true;
    if (text.size() < word.size() + 2 || text.compare(0, word.size() + 1, word + " ") != 0) return false;
    char next = text[word.size() + 1];
    return (next >= 'a' && next <= 'z') || next == '!';
  };
  if (is("interface") || is("abstract interface")) return InterfaceStatement::Start;
  if (is("end interface") || is("endinterface")) return InterfaceStatement::End;
  return InterfaceStatement::Other;
}

// The real test, on the line without its trailing blanks in a buffer of
// exactly that length, and on the whole field.
void check_interface_statement(const std::string& line) {
  splitter::InterfaceStatement expected = interface_model(line);
  std::size_t length = line.find_last_not_of(' ') + 1;  // 0 for an all-blank line
  char* exact = new char[length == 0 ? 1 : length];
  std::memcpy(exact, line.data(), length);
  check(splitter::classify_interface_statement(exact, static_cast<int>(length)) == expected,
        "the interface statement differs from the model");
  delete[] exact;
  check(splitter::classify_interface_statement(line.data(), LINE_WIDTH) == expected,
        "trailing blanks change the interface statement");
}

// The real functions, on fields of exactly their width, the normalised one
// filled with `garbage` first.
Verdict actual(const std::string& line, std::int32_t count, char garbage) {
  char* source = new char[LINE_WIDTH];
  char* normalised = new char[LINE_WIDTH];
  std::memcpy(source, line.data(), LINE_WIDTH);
  std::memset(normalised, garbage, LINE_WIDTH);
  splitter::HeaderVerdict verdict = splitter::recognise_header(source, normalised, chars::LENOCC(source, LINE_WIDTH));
  check(std::memcmp(source, line.data(), LINE_WIDTH) == 0, "the source line was changed");
  Verdict v;
  v.is_header = verdict.is_header;
  v.name_start = verdict.name_start;
  if (v.is_header) {
    char* name = new char[NAME_WIDTH];
    std::memset(name, garbage, NAME_WIDTH);
    splitter::DerivedName derived = splitter::derive_output_name(normalised, verdict.name_start, count, name);
    check(derived.length <= static_cast<std::size_t>(NAME_WIDTH), "the name is longer than its field");
    // As the echo line shows it: blank padded to its field.
    v.name.assign(name, derived.length);
    v.name.resize(NAME_WIDTH, ' ');
    bool looks_numbered = v.name[0] == 'z' && v.name.compare(6, 3, ".f ") == 0 &&
                          (v.name.find_first_not_of("0123456789", 1) == 6 || v.name.compare(1, 5, "*****") == 0);
    check(!derived.numbered || looks_numbered, "a name marked numbered is not the numbered name");
    delete[] name;
  }
  delete[] normalised;
  delete[] source;
  return v;
}

void check_name_properties(const std::string& name) {
  check(name.size() == static_cast<std::size_t>(NAME_WIDTH), "the name is not 256 bytes");
  check(name.find('/') == std::string::npos, "the name holds a slash");
  check(name.find('\0') == std::string::npos, "the name holds a NUL");
  std::size_t last = name.find_last_not_of(' ');
  check(last != std::string::npos && last + 1 <= 80, "the name is empty or longer than 80");
  check(last >= 2 && name.compare(last - 1, 2, ".f") == 0, "the name does not end in .f");
  check(name.find(' ') == last + 1, "the name holds a blank or has no blank rest");
  for (std::size_t i = 0; i + 2 <= last; ++i)
    check(!(name[i] >= 'A' && name[i] <= 'Z'), "the name holds an upper-case letter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t count = 1;
  if (size >= 3) {
    // 1 to 150000: numbered names of five digits and beyond.
    count = static_cast<std::int32_t>(1 + (data[0] | data[1] << 8 | (data[2] & 3) << 16) % 150000);
    data += 3;
    size -= 3;
  }
  std::string line(reinterpret_cast<const char*>(data), size < LINE_WIDTH ? size : LINE_WIDTH);
  line.resize(LINE_WIDTH, ' ');

  check_interface_statement(line);

  Verdict expected = model(line, count);
  Verdict got = actual(line, count, '\0');
  check(got.is_header == expected.is_header, "the verdict differs from the model");
  if (got.is_header) {
    check(got.name_start == expected.name_start, "the name start differs from the model");
    check(got.name == expected.name, "the name differs from the model");
    check_name_properties(got.name);
  }

  // Left-over bytes in the caller's fields change nothing.
  Verdict dirty = actual(line, count, 'X');
  check(dirty.is_header == got.is_header && dirty.name == got.name,
        "the result depends on old field content");

  // Neither do more trailing blanks: cut the line after its last non-blank
  // byte and pad it again.
  std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
  trimmed.resize(LINE_WIDTH, ' ');
  Verdict repadded = actual(trimmed, count, '\0');
  check(repadded.is_header == got.is_header && repadded.name == got.name,
        "trailing blanks change the result");
  return 0;
}
