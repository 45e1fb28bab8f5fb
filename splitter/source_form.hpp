#pragma once
// Which form a source is read in, and the extension its free-form units get.

#include <string_view>

namespace splitter {

enum class SourceForm { Fixed, Free };
// What the command line asks for every source of the run: nothing (each by
// its name), or one form for all.
enum class FormChoice { ByName, Fixed, Free };

// The extensions compilers take for free form, in either case: a source of
// such a name is free form unless the run asks otherwise.
bool has_free_form_extension(std::string_view name);

SourceForm form_of(std::string_view name, bool named_by_operand, FormChoice choice);

// The extension of a free-form unit's file, with its dot: the source's own
// when it is a free-form one, else ".f90".
std::string_view free_form_extension(std::string_view name);

}  // namespace splitter
