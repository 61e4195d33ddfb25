#pragma once
// QR codes read back with zbar, as a phone would read them off paper.
#include <filesystem>
#include <string>
#include <vector>

namespace plovex::test {

// Every QR code zbar finds in an 8-bit grey image.
std::vector<std::string> scan_qr(const std::vector<unsigned char>& grey, int width, int height);

// The QR codes on a page of a PDF (pages count from 1), rendered at 200 dpi into `scratch`.
std::vector<std::string> page_qr_codes(const std::filesystem::path& pdf, int page,
                                       const std::filesystem::path& scratch);

}  // namespace plovex::test
