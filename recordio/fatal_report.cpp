#include <cstdlib>
#include <cstring>

#include "layer.hpp"

namespace recordio {
namespace {

constexpr int FIRST_TABLE_CODE = 100;
constexpr int LAST_TABLE_CODE = 132;

const char* table_text(int code) {
  switch (code) {
    case ILLEGAL_UNIT_NUMBER: return "illegal unit number";
    case NULL_FILE_NAME: return "null file name";
    case CANT_STAT_FILE: return "can't stat file";
    case TRUNCATION_FAILED: return "truncation failed in endfile";
    case OUT_OF_FREE_SPACE: return "out of free space";
    case CANT_WRITE_FILE: return "can't write file";
    case IO_RECURSION: return "I/O started while already doing I/O";
    case OUTPUT_IS_SOURCE: return "output file is the source file";
    default: return "unknown error";
  }
}

void write_first_line(int code, const char* context) {
  if (code >= 0 && code <= 99)
    std::fprintf(stderr, "%s: %s\n", context, std::strerror(code));
  else if (code < END_OF_FILE || code > LAST_TABLE_CODE)
    std::fprintf(stderr, "%s: illegal error number %d\n", context, code);
  else if (code == END_OF_FILE)
    std::fprintf(stderr, "%s: end of file\n", context);
  else
    std::fprintf(stderr, "%s: %s\n", context, table_text(code));
  static_assert(FIRST_TABLE_CODE == 100);
}

void write_state_lines() {
  const OperationState& op = g_layer.op;
  if (op.current_unit < 0) {
    std::fputs("apparent state: internal I/O\n", stderr);
  } else {
    std::fprintf(stderr, "apparent state: unit %d ", op.current_unit);
    const char* name = op.connect_name_shown ? op.connect_name : g_layer.units[op.current_unit].name;
    if (name != nullptr)
      std::fprintf(stderr, "named %s\n", name);
    else
      std::fputs("(unnamed)\n", stderr);
  }
  if (op.format != nullptr) std::fprintf(stderr, "last format: %.*s\n", op.format_length, op.format);
  std::fprintf(stderr, "lately %s %s %s %s", op.reading ? "reading" : "writing",
               op.sequential ? "sequential" : "direct", op.formatted ? "formatted" : "unformatted",
               op.external ? "external" : "internal");
}

}  // namespace

void fatal_report(int code, const char* context) {
  // From here on a signal changes nothing: the run already ends with status 1.
  g_output_under_way = 1;
  write_first_line(code, context);
  if (g_layer.report_under_way) {
    std::fputs("fatal report already under way; ending the process", stderr);
    std::exit(1);
  }
  g_layer.report_under_way = true;
  if (g_layer.started) write_state_lines();
  g_layer.busy = false;
  abnormal_end(" IO", true);
}

}  // namespace recordio
