#include "layer.hpp"

namespace recordio {

// A warning is no failure: it goes to standard error at once, as a report
// would, and the run goes on.
void write_warning(const char* text, std::size_t length) { write_diagnostic(text, length); }

}  // namespace recordio
