// The page-layout engine's paragraphs: text laid out once is reused only where it would come out
// the same, in the same width, size, weight and alignment.
#include <gtest/gtest.h>

#include <string>

#include "pdf_gen/layout.hpp"

using namespace plovex::pdf_layout;

namespace {

double lines_of(const std::string& text, double width, double size = 9, bool bold = false,
                bool single_line = false) {
    constexpr double LEADING = 10;
    Paragraph paragraph({Run{text, size, bold}}, LEADING, Align::Left, single_line);
    return paragraph.wrap(width) / LEADING;
}

}  // namespace

TEST(PdfLayout, ParagraphsOfOneTextAreLaidOutForTheirOwnWidthAndStyle) {
    auto lock = layout_lock();
    load_fonts();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "carton ";

    double wide = lines_of(text, 400);
    EXPECT_GT(wide, 1);
    EXPECT_GT(lines_of(text, 100), wide);               // the same text, narrower: more lines
    EXPECT_EQ(lines_of(text, 400), wide);               // the same text and width again
    EXPECT_GT(lines_of(text, 400, 18), wide);           // larger type: more lines
    EXPECT_GT(lines_of(text + text, 400), wide);        // more text: more lines
    EXPECT_EQ(lines_of(text, 100, 9, false, true), 1);  // a single line shrinks instead
    EXPECT_GE(lines_of(text, 400, 9, true), wide);      // bold is no narrower
}
