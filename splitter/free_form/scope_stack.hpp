#pragma once
// The scopes open inside a unit: the unit itself at the bottom, then
// subprograms and interface blocks. Only whether a scope is an interface
// block is ever asked, so a scope is one bit; beyond KEPT levels only the
// depth is counted: a scope there is taken for a subprogram by `module
// procedure`, and for an interface block by END INTERFACE, which only an
// interface block can have, so that the levels below stay in step.

#include <bitset>
#include <cstdint>

namespace splitter::free_form {

class ScopeStack {
 public:
  static constexpr std::uint64_t KEPT = 4096;

  bool empty() const { return depth_ == 0; }
  std::uint64_t depth() const { return depth_; }

  void push(bool interface) {
    if (depth_ < KEPT) interface_[depth_] = interface;
    ++depth_;
  }
  void pop() {
    if (depth_ != 0) --depth_;
  }
  void clear() { depth_ = 0; }

  bool innermost_is_interface() const { return depth_ != 0 && depth_ <= KEPT && interface_[depth_ - 1]; }
  // Whether END INTERFACE closes the innermost scope.
  bool interface_may_end() const { return depth_ > KEPT || innermost_is_interface(); }

 private:
  std::bitset<KEPT> interface_;
  std::uint64_t depth_ = 0;
};

}  // namespace splitter::free_form
