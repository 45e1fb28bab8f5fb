#include "unit_listing.hpp"

#include <cstring>

#include "decimal.hpp"

namespace splitter {
namespace {

std::size_t put_text(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}


}  // namespace

std::size_t escape_listing_field(std::string_view field, char* out) {
  std::size_t at = 0;
  for (char c : field) {
    unsigned byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f && c != '\\') {
      out[at++] = c;
      continue;
    }
    out[at++] = '\\';
    if (c == '\t') {
      out[at++] = 't';
    } else if (c == '\n') {
      out[at++] = 'n';
    } else if (c == '\\') {
      out[at++] = '\\';
    } else {
      out[at++] = static_cast<char>('0' + (byte >> 6));
      out[at++] = static_cast<char>('0' + ((byte >> 3) & 7));
      out[at++] = static_cast<char>('0' + (byte & 7));
    }
  }
  return at;
}

std::size_t format_listing_line(const ListedUnit& unit, char* line) {
  std::size_t at = escape_listing_field(unit.output, line);
  line[at++] = '\t';
  at += put_text(unit_kind_text(unit.kind), line + at);
  line[at++] = '\t';
  at += put_decimal(unit.first, line + at);
  line[at++] = '\t';
  at += put_decimal(unit.last, line + at);
  line[at++] = '\t';
  at += escape_listing_field(unit.source, line + at);
  line[at++] = '\n';
  return at;
}

}  // namespace splitter
