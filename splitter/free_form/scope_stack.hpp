#pragma once
// The scopes open inside a unit: the unit itself at the bottom, then
// subprograms and interface blocks. Only whether a scope is an interface
// block is ever asked, so a scope is one bit, kept for the KEPT innermost
// levels (a level's bit in slot level % KEPT): deeper than that only the
// depth is counted, and a level whose bit a deeper one took since is
// unknown. An unknown scope is taken for a subprogram by `module procedure`,
// and for an interface block by END INTERFACE, which only an interface
// block can have, so that the levels around it stay in step.

#include <bitset>
#include <cstdint>

namespace splitter::free_form {

class ScopeStack {
 public:
  static constexpr std::uint64_t KEPT = 4096;

  bool empty() const { return depth_ == 0; }
  std::uint64_t depth() const { return depth_; }

  void push(bool interface) {
    interface_[depth_ % KEPT] = interface;
    ++depth_;
    // The level KEPT below the new one has lost its bit.
    if (depth_ > KEPT && depth_ - KEPT > unknown_up_to_) unknown_up_to_ = depth_ - KEPT;
  }
  void pop() {
    if (depth_ == 0) return;
    --depth_;
    if (unknown_up_to_ > depth_) unknown_up_to_ = depth_;
  }
  void clear() { depth_ = unknown_up_to_ = 0; }

  bool innermost_is_interface() const { return depth_ != 0 && known() && interface_[(depth_ - 1) % KEPT]; }
  // Whether END INTERFACE closes the innermost scope.
  bool interface_may_end() const { return depth_ != 0 && (!known() || interface_[(depth_ - 1) % KEPT]); }

 private:
  bool known() const { return depth_ > unknown_up_to_; }

  std::bitset<KEPT> interface_;
  std::uint64_t depth_ = 0;
  // Levels 1 to this one (counted from the unit's, 1) have lost their bits.
  std::uint64_t unknown_up_to_ = 0;
};

}  // namespace splitter::free_form
