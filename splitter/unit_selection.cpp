#include "unit_selection.hpp"

namespace splitter {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A unit without a name is picked by its output name only.
bool picks(const char* wanted, std::string_view name, std::string_view output) {
  bool by_name = !name.empty();
  bool by_output = true;
  std::size_t i = 0;
  for (; wanted[i] != '\0'; ++i) {
    by_name = by_name && i < name.size() && folded(wanted[i]) == name[i];
    by_output = by_output && i < output.size() && wanted[i] == output[i];
    if (!by_name && !by_output) return false;
  }
  return (by_name && i == name.size()) || (by_output && i == output.size());
}

}  // namespace

bool UnitSelection::selects(std::string_view name, std::string_view output) {
  if (names_.empty()) return true;
  bool selected = false;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!picks(names_[i], name, output)) continue;
    selected = true;
    if (i < found_) continue;
    // Found for the first time: it moves to the end of the found ones, the
    // missing ones before it one slot on, so they keep their order.
    char* picked = names_[i];
    for (std::size_t j = i; j > found_; --j) names_[j] = names_[j - 1];
    names_[found_++] = picked;
  }
  return selected;
}

}  // namespace splitter
