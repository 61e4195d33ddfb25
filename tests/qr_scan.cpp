/*
 * Reads QR codes back from rendered pages so tests can check what a scanner would see.
 * page_qr_codes renders one PDF page with pdftoppm into a greyscale PGM under `scratch`. It then
 * parses the PGM header and hands the raw pixel bytes to scan_qr. scan_qr wraps the bytes in a
 * zbar image, scans only for QR symbols, and copies out each payload.
 */
#include "qr_scan.hpp"

#include <zbar.h>

#include <fstream>

#include "support.hpp"

namespace plovex::test {

// Every QR code zbar finds in an 8-bit grey image.
std::vector<std::string> scan_qr(const std::vector<unsigned char>& grey, int width, int height) {
    using namespace zbar;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Every symbology is switched off first and then QR alone is switched back on, so other
    // barcode types never appear in the result.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    // Y800 is zbar's format for one byte of grey per pixel, which matches the buffer built from
    // the PGM.
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The null cleanup handler leaves the buffer with the caller, and `grey` outlives the scan.
    zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    zbar_scan_image(scanner, image);
    std::vector<std::string> found;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol;
         symbol = zbar_symbol_next(symbol))
        found.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    // Symbol data is copied into `found` before the image is destroyed.
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// The QR codes on a page, rendered at 200 dpi.
std::vector<std::string> page_qr_codes(const std::filesystem::path& pdf, int page,
                                       const std::filesystem::path& scratch) {
    std::string n = std::to_string(page);
    std::filesystem::path prefix = scratch / ("page" + n);
    capture(
        {"pdftoppm", "-r", "200", "-gray", "-f", n, "-l", n, "-singlefile", pdf.string(), prefix.string()});
    // pdftoppm with -singlefile writes `prefix` plus ".pgm", with no page suffix.
    std::ifstream in(prefix.string() + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    // Skips the single whitespace byte between the header's maximum value and the pixel data.
    in.get();
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
    return scan_qr(grey, width, height);
}

}  // namespace plovex::test
