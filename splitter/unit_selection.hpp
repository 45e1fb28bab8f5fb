#pragma once
// Which units a run writes: all of them, or those that the NAMEs of -e pick.
// A NAME picks a unit whose name is NAME folded to lower case (ASCII), or
// whose output file name is NAME exactly as given.

#include <cstddef>
#include <span>
#include <string_view>

namespace splitter {

class UnitSelection {
 public:
  // Every unit.
  UnitSelection() = default;
  // The units the NAMEs pick. The slots are the selection's from now on: it
  // reorders them to remember which NAMEs have picked a unit, so it needs
  // no storage of its own, however many there are.
  explicit UnitSelection(std::span<char*> names) : names_(names) {}

  bool selects_every_unit() const { return names_.empty(); }

  // Whether the unit of this name (lower-cased; empty for a unit without
  // one) and this output file name is selected; every NAME that picks it
  // counts as found.
  bool selects(std::string_view name, std::string_view output);

  // The NAMEs that have picked no unit so far, in the order given.
  std::span<char* const> missing() const { return names_.subspan(found_); }

 private:
  std::span<char*> names_;
  // names_[0, found_) have picked a unit; the rest keep the order given.
  std::size_t found_ = 0;
};

// The line for a NAME that picked no unit in the whole run: these pieces
// around the NAME.
constexpr std::string_view MISSING_NAME_BEFORE = "unitsplit: no unit named '";
constexpr std::string_view MISSING_NAME_AFTER = "'\n";

}  // namespace splitter
