/*
 * Formats listing lines in one fixed stack buffer, passed to a callback when it fills and at the
 * line's end. `start` copies what is known of a unit, and `finish` adds the rest and formats the
 * line, so `finish` has to come before the next `start`, or the earlier unit is lost.
 */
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
      // Three octal digits, the top two bits first: 0x1B gives \033.
      out[at++] = static_cast<char>('0' + (byte >> 6));
      out[at++] = static_cast<char>('0' + ((byte >> 3) & 7));
      out[at++] = static_cast<char>('0' + (byte & 7));
    }
  }
  return at;
}

void put_listing_line(const ListedUnit& unit, ListingPut put, void* context) {
  // Beside the output name, four tabs, a kind of up to 10 letters and two numbers of up to 20
  // digits take 54 of the spare 64 bytes.
  char piece[LISTING_PIECE_ROOM];
  std::size_t at = escape_listing_field(unit.output.substr(0, chars::NAME_WIDTH + 16), piece);
  piece[at++] = '\t';
  at += put_text(unit_kind_text(unit.kind), piece + at);
  piece[at++] = '\t';
  at += put_decimal(unit.first, piece + at);
  piece[at++] = '\t';
  at += put_decimal(unit.last, piece + at);
  piece[at++] = '\t';
  for (std::string_view rest = unit.source; !rest.empty();) {
    // Each part of the source name escaped where the piece has room for it.
    std::size_t part = (LISTING_PIECE_ROOM - 1 - at) / 4;
    // No room for one more byte at its escaped length of four with the line end after it. The
    // buffer is refilled after this call, so `put` must be done with the text when it returns.
    if (part == 0) {
      put(context, piece, at);
      at = 0;
      continue;
    }
    at += escape_listing_field(rest.substr(0, part), piece + at);
    rest.remove_prefix(rest.size() < part ? rest.size() : part);
  }
  piece[at++] = '\n';
  put(context, piece, at);
}

void PendingListing::start(std::string_view output, UnitKind kind, std::uint64_t first) {
  pending_ = true;
  kind_ = kind;
  first_ = first;
  output_length_ = output.size() < sizeof output_ ? output.size() : sizeof output_;
  std::memcpy(output_, output.data(), output_length_);
}

void PendingListing::finish(std::uint64_t last, std::string_view source, ListingPut put, void* context) {
  // A second call for the same unit does nothing.
  if (!pending_) return;
  pending_ = false;
  put_listing_line({std::string_view(output_, output_length_), kind_, first_, last, source}, put, context);
}

}  // namespace splitter
