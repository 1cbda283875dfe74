#include "support/byte_cursor.h"

#include "support/errors.h"

namespace zipkit {

// Out of line, so that the header needs neither the exception family nor its message table.
void TByteReader::ThrowPastEnd() { throw EAbReadError(); }

}  // namespace zipkit
