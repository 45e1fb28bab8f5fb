#include "line_masks.hpp"

#if defined(UNITSPLIT_WIDE_CLASSIFY)
namespace splitter::free_form {
namespace {

// The classes of the half-byte lookups. Bit 0: `!` `"` `&` `'` (0x2_);
// bit 1: `;` (0x3_); bit 2: the line feed and the carriage return (0x0_);
// bit 3: the parentheses (0x2_); bits 4 to 7, the name bytes: 4 the
// letters A to O and a to o (0x4_, 0x6_), 5 P to Z and p to z (0x5_,
// 0x7_), 6 the digits (0x3_), 7 the underscore (0x5_). The markers are
// bits 0 to 2, the name bytes 4 to 7.
constexpr unsigned char OTHER_MARK = 0x01, SEMICOLON = 0x02, LINE_END = 0x04, PARENTHESIS = 0x08;
constexpr unsigned char A_TO_O = 0x10, P_TO_Z = 0x20, DIGIT = 0x40, UNDERSCORE = 0x80;

constexpr WideConstants make_constants() {
  WideConstants c{};
  constexpr unsigned char LETTER_OR_DIGIT = A_TO_O | P_TO_Z | DIGIT;
  const unsigned char low[16] = {
      P_TO_Z | DIGIT,                      // 0: P p 0
      OTHER_MARK | LETTER_OR_DIGIT,        // 1: ! A Q a q 1
      OTHER_MARK | LETTER_OR_DIGIT,        // 2: " B R b r 2
      LETTER_OR_DIGIT,                     // 3
      LETTER_OR_DIGIT,                     // 4
      LETTER_OR_DIGIT,                     // 5
      OTHER_MARK | LETTER_OR_DIGIT,        // 6: &
      OTHER_MARK | LETTER_OR_DIGIT,        // 7: '
      PARENTHESIS | LETTER_OR_DIGIT,       // 8: (
      PARENTHESIS | LETTER_OR_DIGIT,       // 9: )
      LINE_END | A_TO_O | P_TO_Z,          // A: line feed J Z j z
      SEMICOLON | A_TO_O,                  // B: ; K k
      A_TO_O,                              // C
      LINE_END | A_TO_O,                   // D: carriage return M m
      A_TO_O,                              // E
      A_TO_O | UNDERSCORE,                 // F: O o _
  };
  const unsigned char high[16] = {LINE_END, 0, OTHER_MARK | PARENTHESIS, SEMICOLON | DIGIT, A_TO_O,
                                  P_TO_Z | UNDERSCORE, A_TO_O, P_TO_Z, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 32; ++i) {
    c.line_feed[i] = '\n';
    c.space[i] = ' ';
    c.tab[i] = '\t';
    c.bang[i] = '!';
    c.low_halves[i] = static_cast<char>(low[i % 16]);
    c.high_halves[i] = static_cast<char>(high[i % 16]);
    c.low_nibble[i] = 0x0F;
    c.marker_bits[i] = OTHER_MARK | SEMICOLON | LINE_END;
    c.name_bits[i] = static_cast<char>(A_TO_O | P_TO_Z | DIGIT | UNDERSCORE);
  }
  return c;
}

}  // namespace

const WideConstants WIDE_CONSTANTS = make_constants();

}  // namespace splitter::free_form
#endif
