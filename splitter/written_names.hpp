#pragma once
// The names of the files written in this run, so that no unit replaces
// another: a name already written gets ".2", ".3", ... before its extension
// ("av.f", "av.2.f", "av.3.f"). Files from before the run are not known here
// and are replaced in place as ever. Memory grows with the number of
// distinct names alone; the table uses the C library's allocator and no
// C++ run-time library.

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
  struct Entry {
    std::uint64_t hash = 0;
    char* text = nullptr;  // null: a free slot
    std::size_t length = 0;
    // For a name written as it stands: the suffix its next duplicate tries first.
    std::uint32_t next_suffix = 2;
  };

  Entry* find(const char* text, std::size_t length, std::uint64_t hash) const;
  bool grow();
  bool hold_candidate(std::size_t length);

  Entry* slots_ = nullptr;
  std::size_t room_ = 0;  // a power of two, or 0
  std::size_t count_ = 0;
  // The last name given, its plain form's length and the suffix it carries
  // (1 for none).
  char* candidate_ = nullptr;
  char* plain_ = nullptr;  // the candidate without its suffix
  std::size_t candidate_room_ = 0;  // of each of the two
  std::size_t candidate_length_ = 0;
  std::size_t plain_length_ = 0;
  std::uint32_t suffix_ = 1;
};

}  // namespace splitter
