#pragma once
// Conditional compilation as far as splitting needs it: of each group only
// one branch is read for statements (the first, or the next one when the
// first is `#if 0`); the lines of the others count as comment lines.
//
// Groups nest to any depth in constant room. Every group on the way in is
// read up to the first one whose branch is not (the group that holds it
// back), and the groups inside that one are read as it is, not at all: so
// the depth, the count of the groups read and whether the group holding
// back has had its branch read are all there is to keep.

#include <cstdint>

namespace splitter::free_form {

enum class Directive : std::uint8_t { Other, If, IfZero, Ifdef, Ifndef, Elif, Else, Endif };

class ConditionalBranches {
 public:
  bool reading() const { return depth_ == reading_depth_; }

  void apply(Directive directive) {
    switch (directive) {
      case Directive::If:
      case Directive::Ifdef:
      case Directive::Ifndef:
        open(false);
        break;
      case Directive::IfZero:
        open(true);
        break;
      case Directive::Elif:
      case Directive::Else:
        alternative();
        break;
      case Directive::Endif:
        if (depth_ == 0) break;
        if (reading()) --reading_depth_;
        --depth_;
        break;
      case Directive::Other:
        break;
    }
  }

 private:
  void open(bool zero) {
    if (reading()) {
      if (zero) {
        // Held back until its next branch.
        taken_ = false;
      } else {
        ++reading_depth_;
      }
    }
    ++depth_;
  }

  // An `#elif` or `#else` of the innermost group.
  void alternative() {
    if (depth_ == 0) return;
    if (reading()) {
      // Its branch has been read: the group holds back from here on.
      --reading_depth_;
      taken_ = true;
    } else if (depth_ == reading_depth_ + 1 && !taken_) {
      // The branch after `#if 0`.
      ++reading_depth_;
    }
  }

  std::uint64_t depth_ = 0;          // groups open
  std::uint64_t reading_depth_ = 0;  // of them, the outer ones whose branch is read
  bool taken_ = false;               // the group holding back has had its branch read
};

}  // namespace splitter::free_form
