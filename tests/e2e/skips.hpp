#pragma once
// The one way an end-to-end test says that it cannot run here, and why.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.hpp"

namespace e2e {

// Switching to user 65534 (RunOptions::unprivileged) needs root; so do the
// owner and mode set-ups of those cases.
inline bool can_run_unprivileged() { return geteuid() == 0; }
inline constexpr char NEEDS_ROOT[] = "needs root to run as user 65534";

inline std::string corpus_missing(const std::string& name) { return "corpus file " + name + " is not present"; }

}  // namespace e2e

// A whole test that runs as user 65534. A table with only some such rows
// runs the others and skips at its end with the same reason.
#define E2E_REQUIRE_ROOT()                                                  \
  do {                                                                      \
    if (!::e2e::can_run_unprivileged()) GTEST_SKIP() << ::e2e::NEEDS_ROOT; \
  } while (false)

// A test on a file of the shared corpus beside the repository.
#define E2E_REQUIRE_CORPUS(name)                                                                \
  do {                                                                                          \
    if (::e2e::corpus_file(name).empty()) GTEST_SKIP() << ::e2e::corpus_missing(name); \
  } while (false)
