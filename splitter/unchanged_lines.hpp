#pragma once
// Lines that a pass copies exactly as they stand: no cut at LINE_WIDTH
// columns, no trailing blank to remove, no unit header and no statement that
// opens or closes an interface block. Runs of them need no field, no
// normalised copy and no record of their own.

#include <cstddef>

namespace splitter {

// What a pass can hand over from `text` without the exact path, in pieces:
// runs of unchanged lines, and lines that only need their cut at LINE_WIDTH
// or their trailing blanks removed (no header and no interface statement),
// whose field's text goes over with a line end as the exact path would
// write it. A piece of `length` bytes keeps `kept` of them: all of them for
// a run, the field's text for a line (its line end not kept). The pieces
// end where a line needs the exact path, where the text ends, or where there
// is no room for more.
// Where nothing is written, a line's field does not matter: `fields` false
// lets lines to be trimmed go over in the runs. The line ends of the pieces
// are counted only when `counting` asks for them, as a listing does: the
// plain pass is spared the count.
struct LinesToPass {
  static constexpr std::size_t ROOM = 64;
  bool fields = true;
  bool counting = false;
  std::size_t count = 0;
  bool out_of_room = false;  // they end for want of room: more may follow
  std::size_t line_ends = 0;  // in all the pieces, which are whole lines, when counted
  std::size_t length[ROOM];
  std::size_t kept[ROOM];
};
void lines_to_pass(const char* text, std::size_t length, LinesToPass& lines);

}  // namespace splitter
