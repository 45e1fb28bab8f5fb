#include "unit_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace splitter {
namespace {

// The NAMEs as the command line hands them over: slots the selection may reorder.
struct Names {
  explicit Names(std::vector<std::string> given) : text(std::move(given)) {
    for (std::string& name : text) slots.push_back(name.data());
  }
  std::vector<std::string> text;
  std::vector<char*> slots;
};

std::vector<std::string> missing_of(const UnitSelection& selection) {
  std::vector<std::string> names;
  for (const char* name : selection.missing()) names.push_back(name);
  return names;
}

TEST(UnitSelection, WithoutNamesEveryUnitIsSelected) {
  UnitSelection every;
  EXPECT_TRUE(every.selects_every_unit());
  EXPECT_TRUE(every.selects("dgemm", "dgemm.f"));
  EXPECT_TRUE(every.selects("", "z00001.f"));
  EXPECT_TRUE(every.missing().empty());
}

TEST(UnitSelection, ByNameFoldedOrByOutputNameAsGiven) {
  const struct {
    const char* wanted;
    const char* name;    // lower-cased, as the header gives it
    const char* output;
    bool selected;
  } cases[] = {
      {"dgemm", "dgemm", "dgemm.f", true},
      {"DGEMM", "dgemm", "dgemm.f", true},
      {"DGemm", "dgemm", "dgemm.f", true},
      {"dgemm.f", "dgemm", "dgemm.f", true},
      {"DGEMM.F", "dgemm", "dgemm.f", false},  // an output name is not folded
      {"dgem", "dgemm", "dgemm.f", false},
      {"dgemmx", "dgemm", "dgemm.f", false},
      {"dgemm.", "dgemm", "dgemm.f", false},
      {"z00003.f", "", "z00003.f", true},
      {"z00003", "", "z00003.f", false},
      {"", "", "z00003.f", false},             // a unit without a name has none to match
      {"a/b", "a/b", "z00007.f", true},         // numbered for its slash, still named
      {"\xc3\x84", "\xc3\x84", "\xc3\x84.f", true},
      {"\xc3\xa4", "\xc3\x84", "\xc3\x84.f", false},  // only ASCII folds
      {"x\ty", "x\ty", "x\ty.f", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("NAME '") + c.wanted + "', unit '" + c.name + "', output '" + c.output + "'");
    Names names({c.wanted});
    UnitSelection selection(names.slots);
    EXPECT_FALSE(selection.selects_every_unit());
    EXPECT_EQ(selection.selects(c.name, c.output), c.selected);
    EXPECT_EQ(selection.missing().size(), c.selected ? 0u : 1u);
  }
}

TEST(UnitSelection, MissingNamesKeepTheOrderGiven) {
  Names names({"e", "B", "d", "a.f", "c", "b"});
  UnitSelection selection(names.slots);
  EXPECT_EQ(missing_of(selection), (std::vector<std::string>{"e", "B", "d", "a.f", "c", "b"}));
  EXPECT_FALSE(selection.selects("x", "x.f"));
  EXPECT_TRUE(selection.selects("c", "c.f"));
  EXPECT_EQ(missing_of(selection), (std::vector<std::string>{"e", "B", "d", "a.f", "b"}));
  // Both NAMEs that pick it count as found.
  EXPECT_TRUE(selection.selects("b", "b.f"));
  EXPECT_EQ(missing_of(selection), (std::vector<std::string>{"e", "d", "a.f"}));
  // A found NAME still picks every later unit of its name.
  EXPECT_TRUE(selection.selects("c", "c.f"));
  EXPECT_TRUE(selection.selects("a", "a.f"));
  EXPECT_EQ(missing_of(selection), (std::vector<std::string>{"e", "d"}));
  EXPECT_TRUE(selection.selects("b", "b.f"));
  EXPECT_FALSE(selection.selects("f", "f.f"));
  EXPECT_EQ(missing_of(selection), (std::vector<std::string>{"e", "d"}));
}

}  // namespace
}  // namespace splitter
