#pragma once
// Conditional compilation as far as splitting needs it: of each group only
// one branch is read for statements (the first, or the next one when the
// first is `#if 0`); the lines of the others count as comment lines. Groups
// nested deeper than DEPTH are followed by count only and read as the group
// around them is.

#include <array>
#include <cstdint>

namespace splitter::free_form {

enum class Directive : std::uint8_t { Other, If, IfZero, Ifdef, Ifndef, Elif, Else, Endif };

class ConditionalBranches {
 public:
  static constexpr std::uint32_t DEPTH = 64;

  bool reading() const { return depth_ == 0 || levels_[kept_depth() - 1].reading; }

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
        if (depth_ != 0) --depth_;
        break;
      case Directive::Other:
        break;
    }
  }

 private:
  struct Level {
    bool reading = true;
    bool taken = false;  // a branch of the group has been read
  };

  std::uint32_t kept_depth() const { return depth_ < DEPTH ? depth_ : DEPTH; }

  void open(bool zero) {
    bool outer = reading();
    if (depth_ < DEPTH) levels_[depth_] = Level{outer && !zero, !zero};
    if (depth_ != UINT32_MAX) ++depth_;
  }

  void alternative() {
    if (depth_ == 0 || depth_ > DEPTH) return;
    bool outer = depth_ == 1 || levels_[depth_ - 2].reading;
    Level& level = levels_[depth_ - 1];
    level.reading = outer && !level.taken;
    level.taken = true;
  }

  std::array<Level, DEPTH> levels_{};
  std::uint32_t depth_ = 0;
};

}  // namespace splitter::free_form
