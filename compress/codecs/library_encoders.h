// The methods written through the system's compression libraries (libbz2, liblzma, libzstd),
// native builds only. Each encoder reads its input to the end and returns the bytes it wrote.
#pragma once

#include <cstdint>

#include "compress/deflate.h"

namespace zipkit {

// Level 1 (fastest) to 9 (smallest), mapped onto each library's own scale.
using TLibraryEncoder = int64_t (*)(int Level, TDeflateInput& In, TDeflateOutput& Out);

// The encoder of ZIP method Method, or nullptr.
TLibraryEncoder FindLibraryEncoder(uint16_t Method);

}  // namespace zipkit
