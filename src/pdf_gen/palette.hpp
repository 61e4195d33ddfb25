#pragma once
// The colour palette shared by document PDFs and the management workbooks.
#include <cstdint>

namespace plovex {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
};

constexpr Color hex_color(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

constexpr std::uint32_t NAVY_HEX = 0x0E1A2B;
constexpr Color NAVY = hex_color(NAVY_HEX);          // titles, items header, total line, QR modules
constexpr Color BLUE = hex_color(0x1D6FEA);          // document number, divider, rule under the total
constexpr Color LIGHT_BG = hex_color(0xF8FAFC);      // customer and route panel
constexpr Color BORDER_COLOR = hex_color(0xCBD5E1);  // panel and items grids, rule above the total
constexpr Color TEXT_DARK = hex_color(0x0F172A);     // body text
constexpr Color TEXT_MUTED = hex_color(0x64748B);    // secondary lines, QR caption, footer
constexpr Color BANK_TEXT = hex_color(0x475569);     // bank remittance details
constexpr Color DRAFT_MARK = hex_color(0xC62828);    // the mark across every page of a draft
constexpr Color WHITE = hex_color(0xFFFFFF);
constexpr Color BLACK = hex_color(0x000000);

}  // namespace plovex
