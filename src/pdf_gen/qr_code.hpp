#pragma once
// The verification QR code printed on documents.
#include <string>

namespace plovex {

struct QrImage {
    std::string png;     // PNG bytes: 4 pixels per module, a quiet zone of one module
    int modules = 0;     // modules per side of the symbol, without the quiet zone
    int pixels = 0;      // pixels per side of the image
    double size = 79.2;  // drawn size in points (1.1 inch)
};

// A QR Code (ISO/IEC 18004) of the text at error-correction level M in the smallest version that
// holds it, dark modules #0E1A2B on white. Throws std::runtime_error when the text is too long.
QrImage make_qr_image(const std::string& url);

}  // namespace plovex
