#pragma once
// The names of the files written in this run, so that no unit replaces
// another: a name already written gets ".2", ".3", ... before its extension
// ("av.f", "av.2.f", "av.3.f"). Files from before the run are not known here
// and are replaced in place as ever. Memory grows with the distinct names
// alone: a name of letters, digits, "_" and "." is held in two bytes for
// each three of its bytes before the extension, and the extension as one of
// a few codes, so that a hundred thousand names of twenty bytes take about
// two megabytes with their table. The store uses the C library's allocator
// and no C++ run-time library.

#include <cstddef>
#include <cstdint>

namespace splitter {

class WrittenNames {
 public:
  WrittenNames() = default;
  ~WrittenNames();
  WrittenNames(const WrittenNames&) = delete;
  WrittenNames& operator=(const WrittenNames&) = delete;

  // The name for an output named `stem` and `extension`: the first of
  // STEM EXT, STEM.2 EXT, STEM.3 EXT, ... not noted as written. It stays
  // valid until the next call, and is not noted until note_written. Null
  // when memory is exhausted.
  const char* name_for(const char* stem, std::size_t stem_length, const char* extension,
                       std::size_t extension_length, std::size_t* length);
  // The name last given by name_for has been opened for writing. False when
  // memory is exhausted.
  bool note_written();

  std::size_t count() const { return count_; }

 private:
  // Where a name is held: its block's number (from 1) in the high half,
  // its offset in the block in the low half; 0 for none. The name is held
  // as its key (see key_of).
  using Place = std::uint32_t;
  // A name that has had a duplicate, the length of the stem its suffixes
  // follow, and the suffix its next one tries first. One name may come from
  // two stems ("a.b" and no extension, "a" and ".b"): a duplicate of the
  // other stem starts again at 2, as every suffix before the one kept is
  // taken, whichever stem it follows.
  struct Duplicated {
    Place place = 0;
    std::uint32_t next_suffix = 0;
    std::size_t stem_length = 0;
  };
  // The few extensions that get a code of their own in the keys.
  static constexpr std::size_t EXTENSION_CODES = 3;
  static constexpr std::size_t LONGEST_CODED_EXTENSION = 8;

  void key_of(std::size_t length);
  unsigned extension_code(const unsigned char* extension, std::size_t length);
  std::size_t find_key() const;
  const unsigned char* held(Place place) const;
  Place hold_key();
  bool grow();
  std::uint32_t next_suffix_of(Place place, std::size_t stem_length) const;
  bool note_next_suffix(Place place, std::size_t stem_length, std::uint32_t next_suffix);
  bool hold_candidate(std::size_t length);

  // The open-addressed table of names, at most seven eighths full: the
  // place of each name, and beside the places a byte of each name's hash
  // (0 for an empty slot), which tells most names apart without reading
  // them. Both in one allocation.
  Place* places_ = nullptr;
  std::uint8_t* tags_ = nullptr;
  std::size_t room_ = 0;  // a power of two, or 0
  std::size_t count_ = 0;
  // The blocks the names are held in, filled one after the other; a long
  // name gets a block of its own.
  unsigned char** blocks_ = nullptr;
  std::size_t block_count_ = 0;
  std::size_t block_room_ = 0;
  std::size_t last_used_ = 0;  // bytes taken in the last shared block
  std::size_t last_block_ = 0;  // its number, 0 while there is none
  // The few names that have had duplicates, open-addressed by place.
  Duplicated* duplicated_ = nullptr;
  std::size_t duplicated_room_ = 0;
  std::size_t duplicated_count_ = 0;
  // The extensions that have codes, in the order they were first seen.
  std::uint64_t extension_words_[EXTENSION_CODES] = {};
  std::uint8_t extension_lengths_[EXTENSION_CODES] = {};
  std::size_t extension_count_ = 0;
  // The last name given, the suffix it carries (1 for none), its stem's
  // length, and where its plain form is held when that was taken (0 when
  // not); its key and the key's hash.
  char* candidate_ = nullptr;
  std::size_t candidate_room_ = 0;
  std::size_t candidate_length_ = 0;
  std::uint32_t suffix_ = 1;
  std::size_t stem_length_ = 0;
  Place plain_place_ = 0;
  unsigned char* key_room_ = nullptr;
  const unsigned char* key_ = nullptr;
  std::size_t key_length_ = 0;
  std::uint32_t key_hash_ = 0;
  // The free slot name_for found for the candidate, while the table has
  // not grown since.
  std::size_t candidate_slot_ = 0;
};

}  // namespace splitter
