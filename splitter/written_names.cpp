#include "written_names.hpp"

#include <cstdlib>
#include <cstring>

#include "decimal.hpp"

namespace splitter {
namespace {

std::uint64_t hash_of(const char* text, std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}


}  // namespace

WrittenNames::~WrittenNames() {
  for (std::size_t i = 0; i < room_; ++i) std::free(slots_[i].text);
  std::free(slots_);
  std::free(candidate_);
  std::free(plain_);
}

WrittenNames::Entry* WrittenNames::find(const char* text, std::size_t length, std::uint64_t hash) const {
  if (room_ == 0) return nullptr;
  for (std::size_t at = hash & (room_ - 1);; at = (at + 1) & (room_ - 1)) {
    Entry& entry = slots_[at];
    if (entry.text == nullptr) return &entry;
    if (entry.hash == hash && entry.length == length && std::memcmp(entry.text, text, length) == 0) return &entry;
  }
}

bool WrittenNames::grow() {
  std::size_t room = room_ == 0 ? 64 : 2 * room_;
  Entry* slots = static_cast<Entry*>(std::calloc(room, sizeof(Entry)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < room_; ++i) {
    const Entry& entry = slots_[i];
    if (entry.text == nullptr) continue;
    std::size_t at = entry.hash & (room - 1);
    while (slots[at].text != nullptr) at = (at + 1) & (room - 1);
    slots[at] = entry;
  }
  std::free(slots_);
  slots_ = slots;
  room_ = room;
  return true;
}

bool WrittenNames::hold_candidate(std::size_t length) {
  if (length + 1 <= candidate_room_) return true;
  std::size_t room = 2 * (length + 1);
  void* grown = std::realloc(candidate_, room);
  if (grown == nullptr) return false;
  candidate_ = static_cast<char*>(grown);
  grown = std::realloc(plain_, room);
  if (grown == nullptr) return false;
  plain_ = static_cast<char*>(grown);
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
  std::memcpy(plain_, name, plain_length + 1);
  plain_length_ = plain_length;
  suffix_ = 1;
  candidate_length_ = plain_length;

  const Entry* plain = find(name, plain_length, hash_of(name, plain_length));
  if (plain != nullptr && plain->text != nullptr) {
    // Taken: the suffixes from where the last duplicate of it stopped, past
    // any that a unit of such a name took for itself.
    for (std::uint32_t suffix = plain->next_suffix;; ++suffix) {
      std::size_t at = stem_length;
      name[at++] = '.';
      at += put_decimal(suffix, name + at);
      std::memcpy(name + at, extension, extension_length);
      at += extension_length;
      name[at] = '\0';
      const Entry* taken = find(name, at, hash_of(name, at));
      if (taken->text == nullptr) {
        suffix_ = suffix;
        candidate_length_ = at;
        break;
      }
    }
  }
  *length = candidate_length_;
  return name;
}

bool WrittenNames::note_written() {
  // Kept at most half full, so that every probe meets a free slot soon.
  if (2 * (count_ + 1) > room_ && !grow()) return false;
  std::uint64_t hash = hash_of(candidate_, candidate_length_);
  Entry* entry = find(candidate_, candidate_length_, hash);
  if (entry->text == nullptr) {
    char* text = static_cast<char*>(std::malloc(candidate_length_ + 1));
    if (text == nullptr) return false;
    std::memcpy(text, candidate_, candidate_length_ + 1);
    *entry = Entry{hash, text, candidate_length_, 2};
    ++count_;
  }
  if (suffix_ > 1) {
    // The plain name's next duplicate starts after this one.
    Entry* plain = find(plain_, plain_length_, hash_of(plain_, plain_length_));
    if (plain->text != nullptr) plain->next_suffix = suffix_ + 1;
  }
  return true;
}

}  // namespace splitter
