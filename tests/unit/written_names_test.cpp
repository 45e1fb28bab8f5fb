// The names written in one run: the first of NAME, NAME.2, ... not yet
// written, only names noted as written counted, and the table's growth.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "written_names.hpp"

namespace {

using splitter::WrittenNames;

std::string next(WrittenNames& names, const std::string& stem, const std::string& extension) {
  std::size_t length = 0;
  const char* name = names.name_for(stem.data(), stem.size(), extension.data(), extension.size(), &length);
  if (name == nullptr) return "<no memory>";
  return std::string(name, length);
}

std::string write(WrittenNames& names, const std::string& stem, const std::string& extension) {
  std::string name = next(names, stem, extension);
  EXPECT_TRUE(names.note_written());
  return name;
}

TEST(WrittenNames, EachNameInTurnGetsTheNextFreeSuffix) {
  struct Step {
    std::string stem, extension, expected;
  };
  const std::vector<Step> steps = {
      {"av", ".f", "av.f"},       {"av", ".f", "av.2.f"},     {"av", ".f90", "av.f90"},
      {"av", ".f", "av.3.f"},     {"av.5", ".f", "av.5.f"},   {"av", ".f", "av.4.f"},
      {"av", ".f", "av.6.f"},     {"z00001", ".f", "z00001.f"}, {"av", ".F90", "av.F90"},
      {"av", ".f90", "av.2.f90"}, {"", ".f", ".f"},           {"", ".f", ".2.f"},
  };
  WrittenNames names;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.stem + step.extension);
    EXPECT_EQ(write(names, step.stem, step.extension), step.expected);
  }
  EXPECT_EQ(names.count(), steps.size());
}

// A name that was given but never opened (its run ended first) is not taken.
TEST(WrittenNames, OnlyNamesNotedAsWrittenAreTaken) {
  WrittenNames names;
  EXPECT_EQ(next(names, "a", ".f"), "a.f");
  EXPECT_EQ(next(names, "a", ".f"), "a.f");
  EXPECT_EQ(names.count(), 0u);
  EXPECT_EQ(write(names, "a", ".f"), "a.f");
  EXPECT_EQ(next(names, "a", ".f"), "a.2.f");
  EXPECT_EQ(next(names, "a", ".f"), "a.2.f");
  EXPECT_EQ(write(names, "a", ".f"), "a.2.f");
  EXPECT_EQ(write(names, "a", ".f"), "a.3.f");
  EXPECT_EQ(names.count(), 3u);
}

// Many names and many duplicates: every name distinct, each duplicate
// numbered in turn, and the table grows with the distinct names alone.
TEST(WrittenNames, ManyNamesAndDuplicatesStayDistinct) {
  WrittenNames names;
  constexpr int DISTINCT = 5000;
  constexpr int COPIES = 4;
  for (int copy = 1; copy <= COPIES; ++copy)
    for (int i = 0; i < DISTINCT; ++i) {
      std::string stem = std::to_string(i);
      stem.insert(stem.begin(), 'u');
      std::string expected = stem;
      if (copy > 1) expected.append(".").append(std::to_string(copy));
      expected.append(".f");
      ASSERT_EQ(write(names, stem, ".f"), expected);
    }
  EXPECT_EQ(names.count(), static_cast<std::size_t>(DISTINCT * COPIES));
  // Long names are held whole, whatever their length takes to store and
  // whether they share a block or get one of their own; the short names
  // written before are still known after them.
  for (std::size_t length : {127u, 128u, 4000u, 16370u, 16384u, 16400u, 70000u}) {
    SCOPED_TRACE(length);
    std::string long_stem(length, 'q');
    long_stem.back() = 'e';
    EXPECT_EQ(write(names, long_stem, ".f"), long_stem + ".f");
    EXPECT_EQ(write(names, long_stem, ".f"), long_stem + ".2.f");
    std::string other = long_stem;
    other.front() = 'r';
    EXPECT_EQ(next(names, other, ".f"), other + ".f");
  }
  EXPECT_EQ(next(names, "u4999", ".f"), "u4999.5.f");
  EXPECT_EQ(next(names, "u0", ".f"), "u0.5.f");
}

// Names are held in a packed form, their extensions as codes: against the
// plain rule (the first of NAME, NAME.2, ... not yet written, by whole file
// names) over names made of few bytes, so that they repeat, share their
// last three bytes, or differ only in a pad; bytes that have no packed form;
// dots in the stem; and more extensions than have codes, an empty one and a
// long one, so that one file name also comes from different stems and
// extensions ("a.b" and "" against "a" and ".b").
TEST(WrittenNames, PackedNamesAgreeWithWholeNames) {
  const std::vector<std::string> pieces = {"a", "b", "0", "9", "_", ".", "z", "A", "$", std::string(1, '\0'),
                                           "\x80", "ab", "a.b", "30"};
  const std::vector<std::string> extensions = {".f", ".f90", ".F90", ".f95", "", ".b", ".f03", ".averylongone"};
  WrittenNames names;
  std::set<std::string> written;
  std::uint32_t random = 12345;
  auto next_random = [&random](std::uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % below;
  };
  for (int step = 0; step < 20000; ++step) {
    std::string stem;
    for (std::uint32_t n = next_random(5); n > 0; --n) stem += pieces[next_random(pieces.size())];
    const std::string& extension = extensions[next_random(extensions.size())];
    std::string expected = stem + extension;
    for (int suffix = 2; written.count(expected) != 0; ++suffix)
      expected = stem + "." + std::to_string(suffix) + extension;
    bool keep = next_random(4) != 0;
    std::string given = keep ? write(names, stem, extension) : next(names, stem, extension);
    ASSERT_EQ(given, expected) << "step " << step;
    if (keep) written.insert(expected);
  }
  EXPECT_EQ(names.count(), written.size());
}

}  // namespace
