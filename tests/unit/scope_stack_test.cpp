// Whether the innermost open scope is an interface block, at any depth:
// against a stack of every scope, exact wherever no level deeper than the
// bits kept was reached since the innermost one opened, and otherwise the
// documented guess.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "free_form/scope_stack.hpp"

namespace {

using splitter::free_form::ScopeStack;

struct Level {
  bool interface;
  std::uint64_t deepest_since;  // the deepest level reached since it opened
};

TEST(ScopeStack, InnermostKindAgainstEveryScope) {
  constexpr std::uint64_t KEPT = ScopeStack::KEPT;
  std::mt19937 random(7);
  std::uint64_t exact = 0, guessed = 0;
  for (int run = 0; run < 16; ++run) {
    ScopeStack scopes;
    std::vector<Level> model;
    // Some runs wander around a depth far below the bits kept, others dive
    // to several times deeper and come back up, again and again.
    const std::uint64_t deep = run % 4 == 0 ? 50 : (run % 4) * KEPT + 300;
    for (int step = 0; step < 80000; ++step) {
      const std::uint64_t aim = step / 20000 % 2 == 0 ? deep : 20;
      const bool deeper = model.size() < aim ? random() % 8 != 0 : random() % 8 == 0;
      if (deeper || model.empty()) {
        const bool interface = random() % 3 == 0;
        scopes.push(interface);
        model.push_back({interface, model.size() + 1});
        for (Level& level : model) level.deepest_since = std::max<std::uint64_t>(level.deepest_since, model.size());
      } else {
        scopes.pop();
        model.pop_back();
      }
      ASSERT_EQ(scopes.depth(), model.size());
      if (model.empty()) continue;
      const Level& top = model.back();
      if (top.deepest_since - model.size() < KEPT) {
        ++exact;
        ASSERT_EQ(scopes.innermost_is_interface(), top.interface) << "run " << run << ", step " << step;
        ASSERT_EQ(scopes.interface_may_end(), top.interface) << "run " << run << ", step " << step;
      } else {
        ++guessed;
        ASSERT_FALSE(scopes.innermost_is_interface()) << "run " << run << ", step " << step;
        ASSERT_TRUE(scopes.interface_may_end()) << "run " << run << ", step " << step;
      }
    }
  }
  EXPECT_GT(exact, 0u);
  EXPECT_GT(guessed, 0u) << "no level lost its bit: the runs never went deep enough";
}

}  // namespace
