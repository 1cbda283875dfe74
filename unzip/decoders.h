// The decoders by method number, as one table: the extraction driver looks a method up here
// and runs what it finds, so adding a method means adding a row, not a branch.
#pragma once

#include <cstdint>

namespace zipkit {

class TAbUnzipHelper;

struct TAbDecoder {
  uint16_t Method;
  void (*Decode)(TAbUnzipHelper& Helper);
  // The older methods copy earlier output by seeking back in what they have written, so their
  // output goes through a sliding window.
  bool SeeksBack;
};

// The decoder of Method in this build, or nullptr.
const TAbDecoder* FindDecoder(uint16_t Method);
// The decoder of Method; raises EAbZipUnsupportedMethod, with the method's name, when this
// build has none.
const TAbDecoder& DecoderFor(uint16_t Method);

}  // namespace zipkit
