/*
 * Decides the form a source is read in and the extension of its free-form units, both from one
 * table of name endings.
 */
#include "source_form.hpp"

namespace splitter {
namespace {

constexpr std::string_view FREE_EXTENSIONS[] = {".f90", ".f95", ".f03", ".f08", ".f18",
                                                ".F90", ".F95", ".F03", ".F08", ".F18"};

}  // namespace

bool has_free_form_extension(std::string_view name) {
  for (std::string_view extension : FREE_EXTENSIONS)
    if (name.ends_with(extension)) return true;
  return false;
}

SourceForm form_of(std::string_view name, bool named_by_operand, FormChoice choice) {
  if (choice == FormChoice::Free) return SourceForm::Free;
  // Without a forced form, only a name given as an operand is looked at.
  if (choice == FormChoice::Fixed || !named_by_operand) return SourceForm::Fixed;
  return has_free_form_extension(name) ? SourceForm::Free : SourceForm::Fixed;
}

std::string_view free_form_extension(std::string_view name) {
  // Each table entry is four bytes long; the view returned points into `name`.
  if (has_free_form_extension(name)) return std::string_view(name.data() + name.size() - 4, 4);
  return ".f90";
}

}  // namespace splitter
