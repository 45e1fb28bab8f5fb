#pragma once
// Which of the statement forms that matter for splitting a statement's kept
// text has (see statement_text.hpp for how the text is kept).

#include <cstdint>
#include <string_view>

namespace splitter::free_form {

enum class StatementForm : std::uint8_t {
  Ordinary,
  Subroutine,
  Function,
  Program,
  Module,
  Submodule,
  BlockData,
  SeparateProcedure,
  Interface,
  EndInterface,
  End,
  // `include` and a character constant; whether it stands alone on its line
  // is for the caller to tell.
  Include,
};

struct Recognised {
  StatementForm form = StatementForm::Ordinary;
  // The unit's or procedure's NAME, a view into the text; empty when the
  // form has none.
  std::string_view name;
};

Recognised recognise_statement(std::string_view text);

}  // namespace splitter::free_form
