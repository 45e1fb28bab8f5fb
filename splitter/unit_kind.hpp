#pragma once
// What kind of program unit a header starts, as a listing names it.

#include <string_view>

namespace splitter {

enum class UnitKind { Subroutine, Function, Program, BlockData, Module, Submodule, Main };

constexpr std::string_view unit_kind_text(UnitKind kind) {
  switch (kind) {
    case UnitKind::Subroutine: return "subroutine";
    case UnitKind::Function: return "function";
    case UnitKind::Program: return "program";
    case UnitKind::BlockData: return "block data";
    case UnitKind::Module: return "module";
    case UnitKind::Submodule: return "submodule";
    case UnitKind::Main: return "main";
  }
  return "main";
}

}  // namespace splitter
