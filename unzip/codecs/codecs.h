// The methods decoded through the system's compression libraries (libbz2, liblzma, libzstd).
// Native builds only: the Windows build has none of these libraries and refuses the methods.
#pragma once

namespace zipkit {

class TAbUnzipHelper;

void DecodeBzip2(TAbUnzipHelper& Helper);  // method 12
void DecodeLzma(TAbUnzipHelper& Helper);   // method 14
void DecodeZstd(TAbUnzipHelper& Helper);   // method 93
void DecodeXz(TAbUnzipHelper& Helper);     // method 95

}  // namespace zipkit
