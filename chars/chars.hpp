#pragma once
// Character routines over fixed-width text fields: a field is `len` bytes,
// blank padded, never NUL terminated. Positions are 1-based; 0 means none.

namespace chars {

// Lower-cases the bytes 'A'..'Z' in place; every other byte stays.
void CUTOL(char* field, int len);

// Blank compression in place: leading blanks go, every inner run of blanks
// becomes `blanks` blanks, the rest of the field is blank. Only byte 32 counts.
void SPACES(char* field, int len, int blanks);

// First position of the rightmost occurrence of `pattern` in `field`, or 0.
int INDEXB(const char* field, int len, const char* pattern, int pattern_len);

// Position of the last non-blank byte, 0 for an all-blank field.
int LENOCC(const char* field, int len);

}  // namespace chars
