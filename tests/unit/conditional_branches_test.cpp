// Which branches of nested conditional groups are read: against a stack of
// every group's state, at depths far beyond any fixed table.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "free_form/conditional_branches.hpp"

namespace {

using splitter::free_form::ConditionalBranches;
using splitter::free_form::Directive;

// Each open group: whether its branch is read, and whether one of its
// branches has been.
class GroupStack {
 public:
  bool reading() const { return groups_.empty() || groups_.back().reading; }
  void apply(Directive directive) {
    switch (directive) {
      case Directive::If:
      case Directive::Ifdef:
      case Directive::Ifndef:
      case Directive::IfZero: {
        bool zero = directive == Directive::IfZero;
        groups_.push_back({reading() && !zero, !zero});
        break;
      }
      case Directive::Elif:
      case Directive::Else:
        if (!groups_.empty()) {
          bool outer = groups_.size() == 1 || groups_[groups_.size() - 2].reading;
          groups_.back().reading = outer && !groups_.back().taken;
          groups_.back().taken = true;
        }
        break;
      case Directive::Endif:
        if (!groups_.empty()) groups_.pop_back();
        break;
      case Directive::Other:
        break;
    }
  }

 private:
  struct Group {
    bool reading;
    bool taken;
  };
  std::vector<Group> groups_;
};

TEST(ConditionalBranches, DeepGroupsAreReadAsTheirBranchesSay) {
  // Runs that open more groups than they close, most of them read, so that
  // paths of read groups hundreds deep come up; and `#endif` without a
  // group too.
  std::mt19937 random(7);
  auto pick = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  for (int run = 0; run < 2000; ++run) {
    ConditionalBranches branches;
    GroupStack expected;
    const int open_weight = std::uniform_int_distribution<int>(40, 70)(random);
    const int zero_weight = std::uniform_int_distribution<int>(0, 10)(random);
    const int alternative_weight = std::uniform_int_distribution<int>(0, 30)(random);
    for (int step = 0; step < 1500; ++step) {
      Directive directive;
      if (pick(open_weight))
        directive = pick(zero_weight) ? Directive::IfZero : pick(50) ? Directive::Ifdef : Directive::If;
      else if (pick(alternative_weight))
        directive = pick(50) ? Directive::Else : Directive::Elif;
      else
        directive = pick(80) ? Directive::Endif : Directive::Other;
      branches.apply(directive);
      expected.apply(directive);
      ASSERT_EQ(branches.reading(), expected.reading()) << "run " << run << ", directive " << step;
    }
  }
}

TEST(ConditionalBranches, ABranchUnderSeventyGroupsIsReadOnlyWhereTheRulesSay) {
  for (Directive deepest : {Directive::Ifdef, Directive::IfZero}) {
    ConditionalBranches branches;
    for (int i = 0; i < 70; ++i) branches.apply(Directive::Ifdef);
    branches.apply(deepest);
    EXPECT_EQ(branches.reading(), deepest == Directive::Ifdef);
    branches.apply(Directive::Else);
    EXPECT_EQ(branches.reading(), deepest == Directive::IfZero);
    branches.apply(Directive::Elif);
    EXPECT_FALSE(branches.reading());
    for (int i = 0; i < 71; ++i) branches.apply(Directive::Endif);
    EXPECT_TRUE(branches.reading());
  }
}

}  // namespace
