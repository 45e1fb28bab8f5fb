// Which form a source is read in, and what its free-form units' files are called.

#include <gtest/gtest.h>

#include <string>

#include "output_name.hpp"
#include "source_form.hpp"
#include "text_field.hpp"

namespace {

using splitter::FormChoice;
using splitter::SourceForm;

// Checks which form a source is read in and how the files of its free-form units are named,
// against tables of inputs and expected answers. The first test goes through free_name, which asks
// for a stem, checks what was done to the buffer it lent and joins stem and extension. The second
// asks form_of and free_form_extension directly.
std::string free_name(const std::string& name, std::int32_t count, std::string_view extension, bool* numbered) {
  char room[splitter::NUMBERED_STEM_LENGTH + 2] = "xxxxxxx";  // bytes left over from before must not show
  splitter::FreeStem stem = splitter::free_output_stem(name.data(), name.size(), count, extension.size(), room);
  *numbered = stem.numbered;
  // The stem lies in the lent buffer exactly when it is numbered, so the pointer and the flag must
  // agree.
  EXPECT_EQ(stem.text == room, stem.numbered);
  // No terminator is written after a numbered stem, so it must be read by its length.
  EXPECT_EQ(room[splitter::NUMBERED_STEM_LENGTH], 'x');
  return std::string(stem.text, stem.length) + std::string(extension);
}

// A name is kept while stem and extension fit in 255 bytes: 251 + 4 stays, 252 + 4 becomes z00012.
// A count too wide for five digits, such as 123456, gives asterisks.
TEST(FreeOutputName, NameAndExtensionOrTheNumberedName) {
  struct Row {
    std::string name;
    std::int32_t count;
    std::string extension;
    std::string expected;
    bool numbered;
  } rows[] = {
      {"fpm_strings", 3, ".F90", "fpm_strings.F90", false},
      {"", 7, ".f90", "z00007.f90", true},
      {"", 123456, ".f08", "z*****.f08", true},
      {std::string(251, 'a'), 1, ".f90", std::string(251, 'a') + ".f90", false},
      {std::string(252, 'a'), 12, ".f90", "z00012.f90", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    bool numbered = false;
    EXPECT_EQ(free_name(row.name, row.count, row.extension, &numbered), row.expected);
    EXPECT_EQ(numbered, row.numbered);
  }
}

TEST(SourceForm, ByExtensionUnlessTheRunSaysOtherwise) {
  struct Row {
    std::string name;
    bool operand;
    FormChoice choice;
    SourceForm form;
    std::string extension;
  } rows[] = {
      {"a.f90", true, FormChoice::ByName, SourceForm::Free, ".f90"},
      {"dir.x/A.F18", true, FormChoice::ByName, SourceForm::Free, ".F18"},
      {"a.F03", true, FormChoice::ByName, SourceForm::Free, ".F03"},
      {"a.f", true, FormChoice::ByName, SourceForm::Fixed, ".f90"},
      {"a.f90.orig", true, FormChoice::ByName, SourceForm::Fixed, ".f90"},
      {"a.F", true, FormChoice::Free, SourceForm::Free, ".f90"},
      {"a.f95", true, FormChoice::Fixed, SourceForm::Fixed, ".f95"},
      {"-", true, FormChoice::ByName, SourceForm::Fixed, ".f90"},
      {"-", true, FormChoice::Free, SourceForm::Free, ".f90"},
      // The name read from standard input is fixed form unless the run says.
      {"a.f90", false, FormChoice::ByName, SourceForm::Fixed, ".f90"},
      {"a.f90", false, FormChoice::Free, SourceForm::Free, ".f90"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(splitter::form_of(row.name, row.operand, row.choice), row.form);
    // Fixed-form rows are checked too: a.f95 forced to Fixed still answers .f95, while a.f answers
    // .f90.
    EXPECT_EQ(splitter::free_form_extension(row.name), row.extension);
  }
}

}  // namespace
