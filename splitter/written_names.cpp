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

std::uint32_t hash_of(const char* text, std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 0x100000001b3ull;
  }
  // Both halves, so that the low bits that place a slot depend on them all.
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t length_bytes(std::size_t length) {
  std::size_t count = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++count;
  }
  return count;
}

// The length at `p`, and where the name's bytes begin.
const unsigned char* read_length(const unsigned char* p, std::size_t* length) {
  std::size_t value = 0;
  unsigned shift = 0;
  for (;; shift += 7) {
    unsigned char byte = *p++;
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  *length = value;
  return p;
}

std::size_t slot_of_place(std::uint32_t place, std::size_t room) {
  return static_cast<std::size_t>((place * 0x9E3779B1u) >> 7) & (room - 1);
}

}  // namespace

WrittenNames::~WrittenNames() {
  for (std::size_t i = 0; i < block_count_; ++i) std::free(blocks_[i]);
  std::free(blocks_);
  std::free(slots_);
  std::free(duplicated_);
  std::free(candidate_);
}

const unsigned char* WrittenNames::held(Place place) const {
  return blocks_[(place >> 16) - 1] + (place & 0xFFFFu);
}

std::size_t WrittenNames::find(const char* text, std::size_t length, std::uint32_t hash) const {
  for (std::size_t at = hash & (room_ - 1);; at = (at + 1) & (room_ - 1)) {
    const Slot& slot = slots_[at];
    if (slot.place == 0) return at;
    if (slot.hash != hash) continue;
    std::size_t held_length = 0;
    const unsigned char* bytes = read_length(held(slot.place), &held_length);
    if (held_length == length && std::memcmp(bytes, text, length) == 0) return at;
  }
}

WrittenNames::Place WrittenNames::hold(const char* text, std::size_t length) {
  std::size_t size = length_bytes(length) + length;
  bool own = size > OWN_BLOCK_FROM;
  if (own || last_block_ == 0 || BLOCK_BYTES - last_used_ < size) {
    if (block_count_ == MAX_BLOCKS) return 0;
    if (block_count_ == block_room_) {
      std::size_t room = block_room_ == 0 ? 16 : 2 * block_room_;
      void* grown = std::realloc(blocks_, room * sizeof *blocks_);
      if (grown == nullptr) return 0;
      blocks_ = static_cast<unsigned char**>(grown);
      block_room_ = room;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(own ? size : BLOCK_BYTES));
    if (block == nullptr) return 0;
    blocks_[block_count_++] = block;
    if (!own) {
      last_block_ = block_count_;
      last_used_ = 0;
    }
  }
  std::size_t number = own ? block_count_ : last_block_;
  std::size_t offset = own ? 0 : last_used_;
  unsigned char* p = blocks_[number - 1] + offset;
  for (std::size_t rest = length; ; rest >>= 7) {
    if (rest < 0x80) {
      *p++ = static_cast<unsigned char>(rest);
      break;
    }
    *p++ = static_cast<unsigned char>(0x80 | (rest & 0x7F));
  }
  std::memcpy(p, text, length);
  if (!own) last_used_ += size;
  return static_cast<Place>(number << 16 | offset);
}

bool WrittenNames::grow() {
  std::size_t room = room_ == 0 ? 64 : 2 * room_;
  Slot* slots = static_cast<Slot*>(std::calloc(room, sizeof(Slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < room_; ++i) {
    const Slot& slot = slots_[i];
    if (slot.place == 0) continue;
    std::size_t at = slot.hash & (room - 1);
    while (slots[at].place != 0) at = (at + 1) & (room - 1);
    slots[at] = slot;
  }
  std::free(slots_);
  slots_ = slots;
  room_ = room;
  return true;
}

std::uint32_t WrittenNames::next_suffix_of(Place place) const {
  if (duplicated_room_ == 0) return 2;
  for (std::size_t at = slot_of_place(place, duplicated_room_);; at = (at + 1) & (duplicated_room_ - 1)) {
    if (duplicated_[at].place == place) return duplicated_[at].next_suffix;
    if (duplicated_[at].place == 0) return 2;
  }
}

bool WrittenNames::note_next_suffix(Place place, std::uint32_t next_suffix) {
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
  duplicated_[at] = Duplicated{place, next_suffix};
  return true;
}

bool WrittenNames::hold_candidate(std::size_t length) {
  if (length + 1 <= candidate_room_) return true;
  std::size_t room = 2 * (length + 1);
  void* grown = std::realloc(candidate_, room);
  if (grown == nullptr) return false;
  candidate_ = static_cast<char*>(grown);
  candidate_room_ = room;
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
  plain_place_ = 0;
  candidate_length_ = plain_length;
  candidate_hash_ = hash_of(name, plain_length);
  if (room_ == 0) {
    *length = candidate_length_;
    return name;
  }

  candidate_slot_ = find(name, plain_length, candidate_hash_);
  plain_place_ = slots_[candidate_slot_].place;
  if (plain_place_ != 0) {
    // Taken: the suffixes from where the last duplicate of it stopped, past
    // any that a unit of such a name took for itself.
    for (std::uint32_t suffix = next_suffix_of(plain_place_);; ++suffix) {
      std::size_t at = stem_length;
      name[at++] = '.';
      at += put_decimal(suffix, name + at);
      std::memcpy(name + at, extension, extension_length);
      at += extension_length;
      name[at] = '\0';
      std::uint32_t hash = hash_of(name, at);
      candidate_slot_ = find(name, at, hash);
      if (slots_[candidate_slot_].place == 0) {
        suffix_ = suffix;
        candidate_length_ = at;
        candidate_hash_ = hash;
        break;
      }
    }
  }
  *length = candidate_length_;
  return name;
}

bool WrittenNames::note_written() {
  std::size_t at = candidate_slot_;
  if (2 * (count_ + 1) > room_) {
    if (!grow()) return false;
    at = find(candidate_, candidate_length_, candidate_hash_);
  }
  if (slots_[at].place == 0) {
    Place place = hold(candidate_, candidate_length_);
    if (place == 0) return false;
    slots_[at] = Slot{place, candidate_hash_};
    ++count_;
  }
  // The plain name's next duplicate starts after this one.
  if (suffix_ > 1 && !note_next_suffix(plain_place_, suffix_ + 1)) return false;
  return true;
}

}  // namespace splitter
