#include "written_names.hpp"

#include <cstdlib>
#include <cstring>

#include "decimal.hpp"

namespace splitter {
namespace {

// Names are short: blocks of this size hold a few thousand, and a name of
// more than a quarter of one gets a block of its own, so that little of
// a block is ever left empty.
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 16;
constexpr std::size_t OWN_BLOCK_FROM = BLOCK_BYTES / 4;
constexpr std::size_t MAX_BLOCKS = 0xFFFF;

// The bytes of almost every output name, as symbols 1 to 38; 0 pads the
// last three of a name, and a byte without a symbol has NO_SYMBOL.
// 39 * 39 * 39 < 65536.
constexpr unsigned SYMBOL_BASE = 39;
constexpr unsigned char NO_SYMBOL = 0x40;
struct Symbols {
  unsigned char of[256] = {};
  constexpr Symbols() {
    for (unsigned char& symbol : of) symbol = NO_SYMBOL;
    unsigned next = 1;
    for (unsigned c = '0'; c <= '9'; ++c) of[c] = static_cast<unsigned char>(next++);
    of[static_cast<unsigned char>('_')] = static_cast<unsigned char>(next++);
    of[static_cast<unsigned char>('.')] = static_cast<unsigned char>(next++);
    for (unsigned c = 'a'; c <= 'z'; ++c) of[c] = static_cast<unsigned char>(next++);
  }
};
constexpr Symbols SYMBOLS;

constexpr unsigned NO_EXTENSION_CODE = 3;
// A key's header takes at most this many bytes.
constexpr std::size_t HEADER_ROOM = 10;

std::uint64_t load_8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint64_t load_4(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 31);
}

// Eight bytes at a time, and the last one to eight of them in one word, so
// that a key of a dozen bytes costs a few instructions.
std::uint32_t hash_of(const unsigned char* p, std::size_t length) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull * (length + 1);
  for (; length > 8; p += 8, length -= 8) hash = mixed(hash, load_8(p));
  std::uint64_t last = 0;
  if (length >= 4)
    last = load_4(p) | load_4(p + length - 4) << 32;
  else if (length > 0)
    last = p[0] | std::uint64_t{p[length / 2]} << 8 | std::uint64_t{p[length - 1]} << 16;
  // A product's low bits depend on its factors' low bits alone: the high
  // half is folded in and multiplied once more, so that the low bits that
  // place a slot, and the byte kept beside it, depend on every byte.
  hash = (hash ^ last) * 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 32;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 29;
  return static_cast<std::uint32_t>(hash);
}

// The byte of a name's hash kept beside its place: never 0, which marks an
// empty slot, and apart from the low bits that place the slot.
std::uint8_t tag_of(std::uint32_t hash) {
  std::uint8_t tag = static_cast<std::uint8_t>(hash >> 24);
  return tag == 0 ? 1 : tag;
}

// A key's length, from its header.
std::size_t key_length_at(const unsigned char* p) {
  std::size_t value = 0;
  std::size_t header = 0;
  for (unsigned shift = 0;; shift += 7) {
    unsigned char byte = p[header++];
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  std::size_t count = value >> 3;
  return header + ((value & 1) != 0 ? count : 2 * count);
}

std::size_t slot_of_place(std::uint32_t place, std::size_t room) {
  return static_cast<std::size_t>((place * 0x9E3779B1u) >> 7) & (room - 1);
}

}  // namespace

WrittenNames::~WrittenNames() {
  for (std::size_t i = 0; i < block_count_; ++i) std::free(blocks_[i]);
  std::free(blocks_);
  std::free(places_);
  std::free(duplicated_);
  std::free(candidate_);
}

const unsigned char* WrittenNames::held(Place place) const {
  return blocks_[(place >> 16) - 1] + (place & 0xFFFFu);
}

// The code of an extension of at most eight bytes.
unsigned WrittenNames::extension_code(const unsigned char* extension, std::size_t length) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < length; ++i) word |= std::uint64_t{extension[i]} << (8 * i);
  for (std::size_t code = 0; code < extension_count_; ++code)
    if (extension_words_[code] == word && extension_lengths_[code] == length) return static_cast<unsigned>(code);
  if (extension_count_ == EXTENSION_CODES) return NO_EXTENSION_CODE;
  extension_words_[extension_count_] = word;
  extension_lengths_[extension_count_] = static_cast<std::uint8_t>(length);
  return static_cast<unsigned>(extension_count_++);
}

// The key of the candidate's `length` bytes: the name cut before its last
// ".", the code of the extension cut off (3 when there is none or it has no
// code, and the whole name stays), and the cut name's bytes: packed three
// symbols to two bytes when they all have symbols, else as they are. A
// header before them holds count << 3 | code << 1 | as-they-are, the count
// being of two-byte units or of bytes, in 7-bit groups. Equal names have
// equal keys: the cut is the name's own, and an extension gets its code
// when first seen or never.
void WrittenNames::key_of(std::size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(candidate_);
  std::size_t kept = length;
  unsigned code = NO_EXTENSION_CODE;
  std::size_t dot = length;
  while (dot > 0 && bytes[dot - 1] != '.') --dot;
  if (dot > 0 && length - (dot - 1) <= LONGEST_CODED_EXTENSION) {
    code = extension_code(bytes + dot - 1, length - (dot - 1));
    if (code != NO_EXTENSION_CODE) kept = dot - 1;
  }
  unsigned char* payload = key_room_ + HEADER_ROOM;
  unsigned char* p = payload;
  unsigned seen = 0;
  std::size_t i = 0;
  for (; i + 3 <= kept; i += 3) {
    unsigned first = SYMBOLS.of[bytes[i]], second = SYMBOLS.of[bytes[i + 1]], third = SYMBOLS.of[bytes[i + 2]];
    seen |= first | second | third;
    unsigned unit = (first * SYMBOL_BASE + second) * SYMBOL_BASE + third;
    p[0] = static_cast<unsigned char>(unit);
    p[1] = static_cast<unsigned char>(unit >> 8);
    p += 2;
  }
  if (i < kept) {
    unsigned first = SYMBOLS.of[bytes[i]], second = i + 1 < kept ? SYMBOLS.of[bytes[i + 1]] : 0;
    seen |= first | second;
    unsigned unit = (first * SYMBOL_BASE + second) * SYMBOL_BASE;
    p[0] = static_cast<unsigned char>(unit);
    p[1] = static_cast<unsigned char>(unit >> 8);
    p += 2;
  }
  bool packed = (seen & NO_SYMBOL) == 0;
  std::size_t count = (kept + 2) / 3;
  if (!packed) {
    count = kept;
    std::memcpy(payload, bytes, kept);
    p = payload + kept;
  }
  std::size_t value = count << 3 | code << 1 | (packed ? 0 : 1);
  std::size_t header = 1;
  for (std::size_t rest = value >> 7; rest != 0; rest >>= 7) ++header;
  unsigned char* start = payload - header;
  for (std::size_t k = 0; k < header; ++k, value >>= 7)
    start[k] = static_cast<unsigned char>((value & 0x7F) | (k + 1 < header ? 0x80 : 0));
  key_ = start;
  key_length_ = static_cast<std::size_t>(p - start);
  key_hash_ = hash_of(key_, key_length_);
}

// The slot of the candidate's key, or the free slot where it would go.
std::size_t WrittenNames::find_key() const {
  std::uint8_t tag = tag_of(key_hash_);
  for (std::size_t at = key_hash_ & (room_ - 1);; at = (at + 1) & (room_ - 1)) {
    if (tags_[at] == 0) return at;
    if (tags_[at] != tag) continue;
    const unsigned char* held_key = held(places_[at]);
    if (key_length_at(held_key) == key_length_ && std::memcmp(held_key, key_, key_length_) == 0) return at;
  }
}

// The candidate's key, held; its place, or 0 when memory is exhausted.
WrittenNames::Place WrittenNames::hold_key() {
  const std::size_t length = key_length_;
  bool own = length > OWN_BLOCK_FROM;
  if (own || last_block_ == 0 || BLOCK_BYTES - last_used_ < length) {
    if (block_count_ == MAX_BLOCKS) return 0;
    if (block_count_ == block_room_) {
      std::size_t room = block_room_ == 0 ? 16 : 2 * block_room_;
      void* grown = std::realloc(blocks_, room * sizeof *blocks_);
      if (grown == nullptr) return 0;
      blocks_ = static_cast<unsigned char**>(grown);
      block_room_ = room;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(own ? length : BLOCK_BYTES));
    if (block == nullptr) return 0;
    blocks_[block_count_++] = block;
    if (!own) {
      last_block_ = block_count_;
      last_used_ = 0;
    }
  }
  std::size_t number = own ? block_count_ : last_block_;
  std::size_t offset = own ? 0 : last_used_;
  std::memcpy(blocks_[number - 1] + offset, key_, length);
  if (!own) last_used_ += length;
  return static_cast<Place>(number << 16 | offset);
}

bool WrittenNames::grow() {
  std::size_t room = room_ == 0 ? 64 : 2 * room_;
  void* table = std::calloc(room, sizeof(Place) + sizeof(std::uint8_t));
  if (table == nullptr) return false;
  Place* places = static_cast<Place*>(table);
  std::uint8_t* tags = reinterpret_cast<std::uint8_t*>(places + room);
  // The table keeps a byte of each hash, not where a name goes in a larger
  // one: each name's hash again. The names are few megabytes at most and
  // mostly in cache.
  for (std::size_t i = 0; i < room_; ++i) {
    if (tags_[i] == 0) continue;
    const unsigned char* key = held(places_[i]);
    std::uint32_t hash = hash_of(key, key_length_at(key));
    std::size_t at = hash & (room - 1);
    while (tags[at] != 0) at = (at + 1) & (room - 1);
    places[at] = places_[i];
    tags[at] = tags_[i];
  }
  std::free(places_);
  places_ = places;
  tags_ = tags;
  room_ = room;
  return true;
}

std::uint32_t WrittenNames::next_suffix_of(Place place, std::size_t stem_length) const {
  if (duplicated_room_ == 0) return 2;
  for (std::size_t at = slot_of_place(place, duplicated_room_);; at = (at + 1) & (duplicated_room_ - 1)) {
    if (duplicated_[at].place == place)
      return duplicated_[at].stem_length == stem_length ? duplicated_[at].next_suffix : 2;
    if (duplicated_[at].place == 0) return 2;
  }
}

bool WrittenNames::note_next_suffix(Place place, std::size_t stem_length, std::uint32_t next_suffix) {
  if (2 * (duplicated_count_ + 1) > duplicated_room_) {
    std::size_t room = duplicated_room_ == 0 ? 16 : 2 * duplicated_room_;
    Duplicated* table = static_cast<Duplicated*>(std::calloc(room, sizeof(Duplicated)));
    if (table == nullptr) return false;
    for (std::size_t i = 0; i < duplicated_room_; ++i) {
      if (duplicated_[i].place == 0) continue;
      std::size_t at = slot_of_place(duplicated_[i].place, room);
      while (table[at].place != 0) at = (at + 1) & (room - 1);
      table[at] = duplicated_[i];
    }
    std::free(duplicated_);
    duplicated_ = table;
    duplicated_room_ = room;
  }
  std::size_t at = slot_of_place(place, duplicated_room_);
  while (duplicated_[at].place != 0 && duplicated_[at].place != place) at = (at + 1) & (duplicated_room_ - 1);
  if (duplicated_[at].place == 0) ++duplicated_count_;
  duplicated_[at] = Duplicated{place, next_suffix, stem_length};
  return true;
}

// Room for a name of `length` bytes and its end, and for its key, which is
// at most its length and a header.
bool WrittenNames::hold_candidate(std::size_t length) {
  if (length + 1 <= candidate_room_) return true;
  std::size_t room = 2 * (length + 1);
  std::free(candidate_);
  candidate_ = static_cast<char*>(std::malloc(2 * room + HEADER_ROOM));
  if (candidate_ == nullptr) {
    candidate_room_ = 0;
    return false;
  }
  candidate_room_ = room;
  key_room_ = reinterpret_cast<unsigned char*>(candidate_ + room);
  return true;
}

const char* WrittenNames::name_for(const char* stem, std::size_t stem_length, const char* extension,
                                   std::size_t extension_length, std::size_t* length) {
  // Room for the plain name and for the longest suffix: "." and ten digits.
  if (!hold_candidate(stem_length + 11 + extension_length)) return nullptr;
  char* name = candidate_;
  std::memcpy(name, stem, stem_length);
  std::memcpy(name + stem_length, extension, extension_length);
  std::size_t plain_length = stem_length + extension_length;
  name[plain_length] = '\0';
  suffix_ = 1;
  stem_length_ = stem_length;
  plain_place_ = 0;
  candidate_length_ = plain_length;
  *length = plain_length;
  key_of(plain_length);
  if (room_ == 0) return name;

  candidate_slot_ = find_key();
  if (tags_[candidate_slot_] == 0) return name;
  plain_place_ = places_[candidate_slot_];
  // Taken: the suffixes from where the last duplicate of it stopped, past
  // any that a unit of such a name took for itself.
  for (std::uint32_t suffix = next_suffix_of(plain_place_, stem_length);; ++suffix) {
    std::size_t at = stem_length;
    name[at++] = '.';
    at += put_decimal(suffix, name + at);
    std::memcpy(name + at, extension, extension_length);
    at += extension_length;
    name[at] = '\0';
    key_of(at);
    candidate_slot_ = find_key();
    if (tags_[candidate_slot_] == 0) {
      suffix_ = suffix;
      candidate_length_ = at;
      break;
    }
  }
  *length = candidate_length_;
  return name;
}

bool WrittenNames::note_written() {
  std::size_t at = candidate_slot_;
  if (count_ + 1 > room_ - room_ / 8) {
    if (!grow()) return false;
    at = find_key();
  }
  if (tags_[at] == 0) {
    Place place = hold_key();
    if (place == 0) return false;
    places_[at] = place;
    tags_[at] = tag_of(key_hash_);
    ++count_;
  }
  // The plain name's next duplicate starts after this one.
  if (suffix_ > 1 && !note_next_suffix(plain_place_, stem_length_, suffix_ + 1)) return false;
  return true;
}

}  // namespace splitter
