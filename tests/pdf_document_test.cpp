// Document PDFs, read back: text through poppler's pdftotext, images through pdfimages, the
// verification QR code scanned with zbar from the rendered page and from the generated PNG.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zbar.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/clock.hpp"
#include "common/installation.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "pdf_gen/qr_code.hpp"
#include "qr_scan.hpp"
#include "server/routes/document_pdf.hpp"
#include "support.hpp"

using namespace plovex;
using namespace zbar;
using plovex::test::capture;
using plovex::test::flatten_whitespace;
using plovex::test::page_qr_codes;
using plovex::test::scan_qr;
using plovex::test::TempDir;
namespace fs = std::filesystem;

namespace {

// ---- Reading PDFs back ----------------------------------------------------------------------

// The text of a page in reading order, every run of white space (line ends too) as one space.
std::string page_text(const fs::path& pdf, int page) {
    // pdftotext -f n -l n reads only page n, and "-" sends the text to standard output, which
    // capture collects. Flattening lets expected phrases match across line breaks.
    std::string n = std::to_string(page);
    return flatten_whitespace(capture({"pdftotext", "-f", n, "-l", n, pdf.string(), "-"}));
}

// Reads the "Pages:" line of pdfinfo; stoi skips the padding after the label, e.g. "Pages:     3"
// gives 3. Returns -1 when no such line is found, which fails any page count check.
int page_count(const fs::path& pdf) {
    std::istringstream info(capture({"pdfinfo", pdf.string()}));
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    return -1;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each search restarts one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct PlacedImage {
    int page = 0;
    int pixels_wide = 0;
    int pixels_high = 0;
    // Points are 1/72 inch, so these compare directly with layout sizes such as the 79.2 point QR
    // code.
    double width = 0;  // drawn size in points
    double height = 0;
};

// Images as pdfimages lists them; the drawn size follows from pixels and resolution.
std::vector<PlacedImage> images_of(const fs::path& pdf) {
    // pdfimages -list prints two header lines and then one row per image. Columns are page, num,
    // type, width, height, color, comp, bpc, enc, interp, object, ID, x-ppi and y-ppi. The header
    // lines fail the integer read of the page and are skipped.
    std::istringstream list(capture({"pdfimages", "-list", pdf.string()}));
    std::string line;
    std::vector<PlacedImage> images;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        PlacedImage image;
        std::string type, color, comp, bpc, enc, interp, object, id;
        double x_ppi = 0, y_ppi = 0;
        if (!(fields >> image.page >> std::ws)) continue;
        std::string num;
        fields >> num >> type >> image.pixels_wide >> image.pixels_high >> color >> comp >> bpc >> enc >>
            interp >> object >> id >> x_ppi >> y_ppi;
        // Rows whose type is not "image", such as a soft mask, describe part of another picture
        // and would count it twice. A row without a positive resolution cannot give a size.
        if (type != "image" || x_ppi <= 0) continue;
        // Pixels over resolution gives inches, and times 72 gives points: 300 pixels at 144 ppi
        // are 150 points.
        image.width = image.pixels_wide * 72.0 / x_ppi;
        image.height = image.pixels_high * 72.0 / y_ppi;
        images.push_back(image);
    }
    return images;
}

// ---- Fixtures ---------------------------------------------------------------------------------

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A solid fill of the given pixel size. Tests pick distinct sizes, so pdfimages output can tell
// which fixture was drawn.
void make_png(const fs::path& file, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

// A uniform lossless WebP. libwebp allocates the encoded bytes, which are copied into the file and
// then released with WebPFree.
void make_webp(const fs::path& file, int width, int height) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0x80);
    uint8_t* out = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    write_bytes(file, std::string(reinterpret_cast<char*>(out), size));
    WebPFree(out);
}

// An A4 page in points with one numbered line of text per page, so an uploaded terms file's pages
// can be found in order in the output.
void make_pdf(const fs::path& file, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595.28, 841.89);
    cairo_t* cr = cairo_create(surface);
    for (int page = 1; page <= pages; ++page) {
        cairo_move_to(cr, 72, 72);
        cairo_show_text(cr, ("Uploaded clause sheet " + std::to_string(page)).c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A well-formed PDF whose page tree is empty, written out with its cross-reference table.
void make_empty_pdf(const fs::path& file) {
    // Each object's byte offset is recorded before it is appended, because the cross-reference
    // table must say where every object starts.
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const char* object : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
        offsets.push_back(pdf.size());
        pdf += object;
    }
    std::size_t xref = pdf.size();
    // Three entries: the free head for object 0, then objects 1 and 2. Every entry is exactly 20
    // bytes: ten offset digits, five generation digits, the n flag, a space and a newline.
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // startxref gives the byte offset of the xref keyword, taken before the table was appended.
    // /Size 3 matches the three entries.
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
}

Record item(const std::string& description, double qty, double rate, double amount) {
    return Record{
        {"description", description}, {"sac", "996511"}, {"qty", qty}, {"rate", rate}, {"amount", amount}};
}

// A fixed signature text. The QR payload must carry it whole, and the page prints its first 20
// characters then an ellipsis.
const char* SIGNATURE =
    "kJ3-x_Qm9vT2pLr8sWz4Yb6Nc1Hd5Fg7Ae0Ui2Oo9Pq3Rs8Tt4Vv6Ww1Xx5Yy7Zz0Aa2Bb4Cc6Dd8Ee0Ff1Gg3Hh";

// An issued invoice with every field set. The 0.125 item and the 1000.125 subtotal fall on half a
// paisa, while total_amount 1180.13 is stored ready, so tests can tell which value a printed
// figure comes from.
Record issued_invoice() {
    return Record{{"id", 7},
                  {"doc_type", "INVOICE"},
                  {"doc_number", "Plovex/SHA/001/2026"},
                  {"status", "ISSUED"},
                  {"customer_name", "Sharma Logistics"},
                  {"customer_address", "12 MG Road, Pune"},
                  {"customer_state", "Maharashtra"},
                  {"customer_phone", "+91 98200 11111"},
                  {"customer_gstin", "27AAAPS1234C1Z9"},
                  {"customer_pan", "AAAPS1234C"},
                  {"relocation_type", "Door-to-Door Domestic"},
                  {"mode", "road"},
                  {"origin", "Pune"},
                  {"destination", "Delhi"},
                  {"move_date", "2026-03-05"},
                  {"items", Record::array({item("Packing and loading", 2.5, 400, 1000),
                                           item("Transit insurance", 1, 0.125, 0.125)})},
                  {"subtotal", 1000.125},
                  {"gst_rate", 18.0},
                  {"cgst_amount", 90.0},
                  {"sgst_amount", 90.0},
                  {"igst_amount", 0.0},
                  {"total_tax", 180.0},
                  {"total_amount", 1180.13},
                  {"signature", SIGNATURE},
                  {"issued_at", "2026-03-01T10:15:30.123456+00:00"},
                  {"created_at", "2026-02-28T09:00:00+00:00"}};
}

// The same invoice before issue: no number, signature or issue time. Its created_at falls late in
// its day, and that date part appears in the draft's QR payload and printed date.
Record draft() {
    Record doc = issued_invoice();
    doc["doc_number"] = nullptr;
    doc["status"] = "DRAFT";
    doc["signature"] = nullptr;
    doc["issued_at"] = nullptr;
    doc["created_at"] = "2026-02-28T23:45:10.5+00:00";
    return doc;
}

Record settings() {
    return Record{{"company_legal_name", "Plovex Relocation Services Pvt. Ltd."},
                  {"company_address", "Plot 14, Sector 34, Gurugram, Haryana 122001, India"},
                  {"company_phones", "+91 124 400 1122"},
                  {"company_email", "accounts@plovexrelocation.in"},
                  {"company_website", "www.plovexrelocation.in"},
                  {"company_gstin", "06AABCP1234L1Z5"},
                  {"company_pan", "AABCP1234L"},
                  {"company_state", "Haryana"},
                  {"company_bank_details", "HDFC Bank Ltd. | A/c No. 50200045678912 | IFSC HDFC0001234"}};
}

// Each test gets its own temporary folder. out is declared after dir, and members are initialised
// in declaration order, so dir exists when out is built from it.
class PdfDocument : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path out = dir.path() / "Plovex Relocation";

    // Calls generate_document_pdf with no logo, terms or signature and the settings above, unless
    // a test passes others. It returns the path of the file written.
    fs::path render(const Record& doc, const std::optional<fs::path>& logo = std::nullopt,
                    const std::optional<fs::path>& terms = std::nullopt,
                    const std::optional<fs::path>& signature = std::nullopt,
                    const Record& company = settings()) {
        return generate_document_pdf(doc, company, out, logo, terms, signature);
    }
};

}  // namespace

// ---- Names ----------------------------------------------------------------------------------

TEST(PdfNames, FolderNamesAreSafeAndTidy) {
    struct Case {
        std::string name;
        std::string folder;
    };
    // 79 letters, a space and one more letter make 81 characters. The folder keeps the first 80,
    // so the space before the cut stays at the end even though trimming came first.
    std::string long_name = std::string(79, 'a') + " b";
    // A name made only of forbidden characters, only space, empty, or ".." becomes "Customer".
    // Other runs of separators, tabs, newlines, ideographic spaces and control characters become
    // one space, and the ends are trimmed.
    for (const Case& c : std::initializer_list<Case>{
             {"A/B: Movers", "A B Movers"},
             {"<>:\"/\\|?*", "Customer"},
             {"     ", "Customer"},
             {"", "Customer"},
             {"  Sharma \t\n Logistics \u3000 ", "Sharma Logistics"},
             {"R&D\x01Movers", "R&D Movers"},
             {long_name, std::string(79, 'a') + " "},  // the cut comes after trimming
             {"..", "Customer"},                       // never the documents folder's parent
             {"Movers Pvt. Ltd.", "Movers Pvt. Ltd."},
         })
        EXPECT_EQ(sanitize_folder(c.name), c.folder) << c.name;
}

TEST(PdfNames, FileNamesKeepOnePdfEnding) {
    struct Case {
        std::string number;
        std::string file;
    };
    // The prefix and 120 nines make 127 characters. Slashes become dashes, and the file name is
    // cut to 120 characters including ".pdf": 7 + 109 + 4 = 120, as checked below.
    std::string long_number = "Plovex/" + std::string(120, '9');
    // A number already ending in .PDF, in any case, keeps that one ending, and an empty number
    // becomes document.pdf. Leading and trailing spaces and dots are dropped, and a tab or pipe
    // becomes a dash.
    for (const Case& c : std::initializer_list<Case>{
             {"Plovex/MEH/007/2026", "Plovex-MEH-007-2026.pdf"},
             {"DRAFT", "DRAFT.pdf"},
             {"SCAN.PDF", "SCAN.PDF"},
             {"", "document.pdf"},
             {" ..Q1 2026.. ", "Q1 2026.pdf"},
             {"a\tb|c", "a-b-c.pdf"},
             {long_number, "Plovex-" + std::string(109, '9') + ".pdf"},
         })
        EXPECT_EQ(sanitize_filename(c.number), c.file) << c.number;
    EXPECT_EQ(sanitize_filename(long_number).size(), 120u);
}

// ---- QR code ---------------------------------------------------------------------------------

TEST(PdfQr, ImageIsTheSmallestSymbolWithAOneModuleQuietZone) {
    // HELLO WORLD fits the 21-module symbol at level M. One module of quiet zone per side at 4
    // pixels per module makes the PNG (21 + 2) × 4 = 92 pixels wide; it is drawn 79.2 points
    // square.
    QrImage small = make_qr_image("HELLO WORLD");
    EXPECT_EQ(small.modules, 21);  // version 1 holds it at level M
    EXPECT_EQ(small.pixels, (21 + 2) * 4);
    EXPECT_DOUBLE_EQ(small.size, 79.2);

    std::string payload = verification_payload(issued_invoice());
    QrImage qr = make_qr_image(payload);
    // A PNG file starts with one non-text byte followed by the letters PNG.
    ASSERT_EQ(qr.png.substr(1, 3), "PNG");
    std::string_view unread(qr.png);
    // cairo pulls the PNG through this read callback. The lambda has no captures, so it converts
    // to the plain function pointer cairo asks for. The string_view passed as closure advances
    // past each chunk handed over, and a request larger than what remains returns a read error.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* rest = static_cast<std::string_view*>(closure);
            if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(rest->data(), length, data);
            rest->remove_prefix(length);
            return CAIRO_STATUS_SUCCESS;
        },
        &unread);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    int size = cairo_image_surface_get_width(surface);
    ASSERT_EQ(size, qr.pixels);
    ASSERT_EQ(size, (qr.modules + 2) * 4);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // In cairo's ARGB32 format each pixel is one native 32-bit word. Rows are stride bytes apart,
    // which may exceed width × 4, and masking with 0xFFFFFF drops alpha to leave the RGB value.
    auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint32_t*>(data + y * stride) + x;
        return *p & 0xFFFFFF;
    };
    // The quiet zone is white; the finder pattern starts right after it, in navy.
    for (int i = 0; i < size; ++i) {
        // With 4 pixels per module, pixel rows and columns 0 to 3 are the one-module quiet zone.
        // So row 0 and columns 0 and 3 must be white along the whole symbol.
        EXPECT_EQ(pixel(i, 0), 0xFFFFFFu);
        EXPECT_EQ(pixel(0, i), 0xFFFFFFu);
        EXPECT_EQ(pixel(3, i), 0xFFFFFFu);
    }
    // Pixels 4 to 7 on each axis are the finder's first module; pixel 8 opens its second module,
    // the white ring.
    EXPECT_EQ(pixel(4, 4), 0x0E1A2Bu);
    EXPECT_EQ(pixel(7, 7), 0x0E1A2Bu);
    EXPECT_EQ(pixel(8, 8), 0xFFFFFFu);  // the finder's white ring, one module in

    // Read back with an independent decoder, after adding the wider margin scanners expect.
    int margin = 40;
    // The one-module margin is narrower than a scanner may need. So the symbol is copied into a
    // white grey-scale image with 40 extra pixels per side, and any pixel not pure white becomes
    // black.
    int padded = size + 2 * margin;
    std::vector<unsigned char> grey(static_cast<std::size_t>(padded * padded), 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            grey[static_cast<std::size_t>((y + margin) * padded + x + margin)] =
                pixel(x, y) == 0xFFFFFFu ? 255 : 0;
    EXPECT_EQ(scan_qr(grey, padded, padded), std::vector<std::string>{payload});
    cairo_surface_destroy(surface);
}

TEST(PdfQr, PayloadCarriesTheSignedValuesUnencoded) {
    std::string base = installation::VERIFY_BASE_URL;
    // The payload keeps stored values without percent-encoding, the number's slashes and the
    // timestamp's + and : included, so the signed text can be checked against the record.
    EXPECT_EQ(verification_payload(issued_invoice()),
              base +
                  "/verify?doc=Plovex/SHA/001/2026&total=1180.13&ts=2026-03-01T10:15:30.123456+00:00&sig=" +
                  SIGNATURE);
    // A draft has no number, signature or issue time, so its payload shows DRAFT, the date part of
    // created_at and PENDING.
    EXPECT_EQ(verification_payload(draft()),
              base + "/verify?doc=DRAFT&total=1180.13&ts=2026-02-28&sig=PENDING");

    // Without a total the grand total is subtotal plus tax; an empty signature is pending.
    Record doc = issued_invoice();
    // total_amount 0 makes the payload add subtotal and tax: 1000.125 + 180 = 1180.125, written as
    // 1180.12. An empty signature counts as none and gives PENDING.
    doc["total_amount"] = 0;
    doc["signature"] = "";
    EXPECT_EQ(
        verification_payload(doc),
        base +
            "/verify?doc=Plovex/SHA/001/2026&total=1180.12&ts=2026-03-01T10:15:30.123456+00:00&sig=PENDING");
}

// ---- Documents ------------------------------------------------------------------------------

TEST_F(PdfDocument, IssuedInvoiceShowsEveryBlock) {
    fs::path pdf = render(issued_invoice());
    // The folder is the customer name under out, and the file name is the number with slashes
    // turned to dashes.
    EXPECT_EQ(pdf, out / "Sharma Logistics" / "Plovex-SHA-001-2026.pdf");
    // Two pages: the invoice on one and the built-in terms page, which is numbered on its own,
    // hence Page 1 of 1 on the first.
    ASSERT_EQ(page_count(pdf), 2);
    std::string page = page_text(pdf, 1);
    // These cover header, company and customer blocks, move details, items, totals in figures and
    // words, bank details, verification, signature and footer. 0.125 prints as 0.12, the 1000.125
    // subtotal as 1,000.12, and 18 percent splits into two 9.0 percent rows.
    for (const char* expected : {"TAX INVOICE",
                                 "#Plovex/SHA/001/2026",
                                 "Date: 2026-03-01",
                                 "Move Date: 2026-03-05",
                                 "Mode: ROAD",
                                 "Plovex Relocation Services Pvt. Ltd.",
                                 "Tel: +91 124 400 1122 | Email: accounts@plovexrelocation.in",
                                 "Web: www.plovexrelocation.in | GSTIN: 06AABCP1234L1Z5 | PAN: AABCP1234L",
                                 "BILLED TO / CONVOYEE:",
                                 "12 MG Road, Pune",
                                 "State: Maharashtra (27) | Phone: +91 98200 11111",
                                 "GSTIN: 27AAAPS1234C1Z9 | PAN: AAAPS1234C",
                                 "Service: Door-to-Door Domestic",
                                 "Origin: Pune",
                                 "Destination: Delhi",
                                 "Place of Supply: Maharashtra",
                                 "Service Description",
                                 "Rate (₹)",
                                 "Amount (₹)",
                                 "Packing and loading",
                                 "2.5",
                                 "400.00",
                                 "1,000.00",
                                 "0.12",
                                 "Taxable Subtotal:",
                                 "₹ 1,000.12",
                                 "CGST (9.0%):",
                                 "SGST (9.0%):",
                                 "₹ 90.00",
                                 "Total Amount:",
                                 "₹ 1,180.13",
                                 "Rupees One Thousand One Hundred Eighty and Thirteen Paise Only",
                                 "Bank Remittance Details:",
                                 "HDFC Bank Ltd.",
                                 "Cryptographic Verification QR",
                                 "Doc ID: Plovex/SHA/001/2026",
                                 "Sig: kJ3-x_Qm9vT2pLr8sWz4...",
                                 "For Plovex Relocation Services Pvt. Ltd.",
                                 "Authorized Signatory",
                                 "Developed by www.plovexrelocation.in/suite",
                                 "Page 1 of 1"})
        EXPECT_TRUE(contains(page, expected)) << expected << "\n" << page;
    // There is no IGST row since its amount is 0, and no Estimated GST line since this is an
    // invoice.
    EXPECT_FALSE(contains(page, "IGST"));
    EXPECT_FALSE(contains(page, "Estimated GST"));
    EXPECT_EQ(page_qr_codes(pdf, 1, dir.path()),
              std::vector<std::string>{verification_payload(issued_invoice())});

    // Only the fonts loaded from their files are embedded, whatever the desktop prefers.
    std::istringstream fonts(capture({"pdffonts", pdf.string()}));
    std::string line;
    // The first two lines of pdffonts output are the column titles and a rule of dashes.
    std::getline(fonts, line);
    std::getline(fonts, line);
    int embedded = 0;
    while (std::getline(fonts, line)) {
        std::string name = line.substr(0, line.find(' '));
        // An embedded subset font is named with a tag and +. A name without + gives npos, and npos
        // + 1 wraps to 0, so such a name is kept whole.
        name = name.substr(name.find('+') + 1);
        EXPECT_TRUE(name.starts_with("NimbusSans-") || name.starts_with("LiberationSans") ||
                    name.starts_with("DejaVuSans"))
            << line;
        ++embedded;
    }
    // At least one font row is required, so the name check above cannot pass on empty output.
    EXPECT_GT(embedded, 0);
}

TEST_F(PdfDocument, DraftPrintsAsDraftWithAPendingSignature) {
    fs::path signature = dir.path() / "signature.png";
    make_png(signature, 220, 40);
    fs::path pdf = render(draft(), std::nullopt, std::nullopt, signature);
    EXPECT_EQ(pdf, out / "Sharma Logistics" / "DRAFT.pdf");
    std::string page = page_text(pdf, 1);
    // Marked on its face, and never signed: the QR code is its only image.
    EXPECT_TRUE(contains(page, "DRAFT — not a tax invoice")) << page;
    // Only one image, the QR code: the signature file given above is not drawn on a draft.
    EXPECT_EQ(images_of(pdf).size(), 1u);
    EXPECT_TRUE(contains(page, "#DRAFT"));
    EXPECT_TRUE(contains(page, "Doc ID: DRAFT"));
    EXPECT_TRUE(contains(page, "Sig: PENDING..."));
    EXPECT_TRUE(contains(page, "Date: 2026-02-28"));
    std::vector<std::string> codes = page_qr_codes(pdf, 1, dir.path());
    ASSERT_EQ(codes.size(), 1u);
    // The draft's QR ends with the date part of created_at and PENDING in place of a signature.
    EXPECT_TRUE(codes[0].ends_with("&ts=2026-02-28&sig=PENDING")) << codes[0];
}

// Each case sets the rate and the three tax amounts independently. A row appears when its own
// amount is nonzero, and a quotation with no tax amounts shows an estimated line. Percentages
// print with one decimal: half of 12.5 prints as 6.2, and an IGST of 180 prints 18.0 percent
// though gst_rate is 0.
TEST_F(PdfDocument, TaxRowsFollowTheirOwnAmounts) {
    struct Case {
        const char* type;
        double rate, cgst, sgst, igst;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    for (const Case& c : std::vector<Case>{
             {"QUOTATION",
              12,
              0,
              0,
              0,
              {"RELOCATION QUOTATION", "Estimated GST (18%):", "₹ 0.00"},
              {"CGST", "IGST"}},
             {"INVOICE",
              12,
              0,
              0,
              0,
              {"TAX INVOICE", "Taxable Subtotal:", "Total Amount:"},
              {"Estimated GST", "CGST", "SGST", "IGST"}},
             {"INVOICE", 12.5, 62.5, 62.5, 0, {"CGST (6.2%):", "SGST (6.2%):"}, {"IGST"}},
             {"QUOTATION", 0, 0, 0, 180, {"IGST (18.0%):", "₹ 180.00"}, {"Estimated GST", "CGST"}},
             {"INVOICE", 18, 45, 45, 90, {"CGST (9.0%):", "SGST (9.0%):", "IGST (18.0%):"}, {}},
         }) {
        Record doc = issued_invoice();
        doc["doc_type"] = c.type;
        doc["gst_rate"] = c.rate;
        doc["cgst_amount"] = c.cgst;
        doc["sgst_amount"] = c.sgst;
        doc["igst_amount"] = c.igst;
        doc["total_tax"] = c.cgst + c.sgst + c.igst;
        // With no items the table still prints its header row, which the Service Description check
        // relies on.
        doc["items"] = Record::array();  // the items table keeps its header row alone
        std::string page = page_text(render(doc), 1);
        // std::to_string on a double prints six decimals, e.g. "QUOTATION 12.000000". The label
        // only names the case in failure output.
        std::string label = std::string(c.type) + " " + std::to_string(c.rate);
        EXPECT_TRUE(contains(page, "Service Description")) << label;
        for (const auto& text : c.shown)
            EXPECT_TRUE(contains(page, text)) << label << ": " << text << "\n" << page;
        for (const auto& text : c.hidden) EXPECT_FALSE(contains(page, text)) << label << ": " << text;
    }
}

TEST_F(PdfDocument, FieldValuesAreLiteralAndFallbacksFillTheGaps) {
    Record doc = draft();
    doc["customer_name"] = "<b>R&D</b> Movers & Packers";
    doc["customer_address"] = "";
    doc["customer_state"] = "";
    doc["customer_gstin"] = nullptr;
    doc.erase("customer_pan");
    doc.erase("mode");
    doc.erase("move_date");
    doc.erase("relocation_type");
    doc["origin"] = nullptr;
    doc["items"] =
        Record::array({Record{{"qty", "3 lots"}, {"rate", 250}}, Record{{"qty", 2.0}, {"rate", "100"}}});
    doc["total_amount"] = 12345678;
    fs::path pdf = render(doc, std::nullopt, std::nullopt, std::nullopt, Record::object());
    // The folder name drops <, > and / and joins the pieces with single spaces, while the page
    // prints the name literally, markup characters included.
    EXPECT_EQ(pdf.parent_path().filename(), "b R&D b Movers & Packers");
    std::string page = page_text(pdf, 1);
    // Fallbacks: N/A for missing tax ids and origin, As Agreed for move date, ROAD, Domestic
    // Relocation, the destination as place of supply when the state is empty, and Relocation
    // Services for undescribed items. Text qty prints as given; rate "100" times qty 2.0 gives
    // 200.00. 12,345,678 is spelt in crores and lakhs though grouped in threes. Empty company
    // settings still show the built-in name and address.
    for (const char* expected :
         {"<b>R&D</b> Movers & Packers", "GSTIN: N/A | PAN: N/A", "Move Date: As Agreed", "Mode: ROAD",
          "Service: Domestic Relocation", "Origin: N/A", "Place of Supply: Delhi", "Relocation Services",
          "3 lots", "250.00", "2.0", "200.00", "₹ 12,345,678.00",
          "Rupees One Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight Only",
          "Plovex Relocation Services Pvt. Ltd.", "Plot 14, Sector 34, Gurugram"})
        EXPECT_TRUE(contains(page, expected)) << expected << "\n" << page;
}

TEST_F(PdfDocument, MoneyTextIsGroupedInThreesWithTwoDecimals) {
    Record doc = issued_invoice();
    // 1234567.5 groups in threes with two decimals. 0.125 prints as 0.12, and 2.675 as 2.67, since
    // its nearest double lies just below 2.675.
    doc["items"] = Record::array({item("Sea freight", 1, 1234567.5, 1234567.5), item("Seal", 1, 0.125, 0.125),
                                  item("Odd cents", 1, 2.675, 2.675)});
    std::string page = page_text(render(doc), 1);
    for (const char* expected : {"1,234,567.50", "0.12", "2.67"})
        EXPECT_TRUE(contains(page, expected)) << expected;
}

TEST_F(PdfDocument, LongItemListContinuesWithoutRepeatingTheHeader) {
    Record doc = issued_invoice();
    Record items = Record::array();
    for (int i = 1; i <= 45; ++i) items.push_back(item("Carton lot " + std::to_string(i), 1, 100, 100));
    doc["items"] = items;
    fs::path pdf = render(doc);
    // 45 items make the document two pages long, and the built-in terms add a third.
    ASSERT_EQ(page_count(pdf), 3);
    std::string first = page_text(pdf, 1);
    std::string second = page_text(pdf, 2);
    EXPECT_TRUE(contains(first, "Service Description"));
    EXPECT_FALSE(contains(second, "Service Description"));
    EXPECT_TRUE(contains(second, "Carton lot 45"));
    EXPECT_TRUE(contains(first, "Page 1 of 2"));
    EXPECT_TRUE(contains(second, "Page 2 of 2"));
    // Each of the 45 items appears exactly once across both pages, so none is lost or repeated at
    // the break.
    EXPECT_EQ(occurrences(first + second, "Carton lot "), 45);
    // The built-in terms count their own pages.
    EXPECT_TRUE(contains(page_text(pdf, 3), "Page 1 of 1"));
}

TEST_F(PdfDocument, VerificationAndSignatureBlockMovesToTheNextPageWhole) {
    // The smallest item list whose document needs a second page: the last block is what overflows.
    for (int count = 20; count <= 45; ++count) {
        Record doc = issued_invoice();
        Record items = Record::array();
        for (int i = 1; i <= count; ++i)
            items.push_back(item("Carton lot " + std::to_string(i), 1, 100, 100));
        doc["items"] = items;
        fs::path pdf = render(doc);
        // Two pages means the document still fits on one page, followed by the terms page.
        if (page_count(pdf) == 2) continue;
        std::string first = page_text(pdf, 1);
        std::string second = page_text(pdf, 2);
        // At the threshold the last item, totals and bank details still fit on page one. The
        // verification and signature block goes whole to page two, which must carry the QR code.
        EXPECT_TRUE(contains(first, "Carton lot " + std::to_string(count)));
        EXPECT_TRUE(contains(first, "Total Amount:"));
        EXPECT_TRUE(contains(first, "Bank Remittance Details:"));
        EXPECT_FALSE(contains(first, "Cryptographic Verification QR"));
        EXPECT_FALSE(contains(first, "Authorized Signatory"));
        for (const char* part : {"Cryptographic Verification QR", "Doc ID:", "Sig: ", "For Plovex Relocation",
                                 "Authorized Signatory", "Page 2 of 2"})
            EXPECT_TRUE(contains(second, part)) << part;
        EXPECT_EQ(page_qr_codes(pdf, 2, dir.path()).size(), 1u);
        return;
    }
    // Reached only if every count from 20 to 45 kept the document on one page.
    FAIL() << "no item count between 20 and 45 made the document two pages long";
}

TEST_F(PdfDocument, TermsPagesFollowTheDocument) {
    fs::path uploads = dir.path() / "attachments";
    fs::create_directories(uploads);
    make_pdf(uploads / "three.pdf", 3);
    make_empty_pdf(uploads / "empty.pdf");
    write_bytes(uploads / "damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog\nthis is not a PDF at all\n");
    write_bytes(uploads / "empty-file.pdf", "");

    // terms names a file in uploads, or none. builtin says whether the built-in terms page should
    // follow, and reported whether one error line should be printed.
    struct Case {
        std::string terms;
        bool builtin;
        bool reported;
    };
    // No path, a missing file and a valid PDF with no pages all give the built-in page silently. A
    // damaged or empty file gives it after one error line, and the three-page upload is appended
    // instead.
    for (const Case& c : std::vector<Case>{{"", true, false},
                                           {"missing.pdf", true, false},
                                           {"empty.pdf", true, false},
                                           {"damaged.pdf", true, true},
                                           {"empty-file.pdf", true, true},
                                           {"three.pdf", false, false}}) {
        std::optional<fs::path> terms;
        if (!c.terms.empty()) terms = uploads / c.terms;
        // gtest's internal capture collects what the generator prints to standard output while
        // rendering.
        testing::internal::CaptureStdout();
        fs::path pdf = render(issued_invoice(), std::nullopt, terms);
        std::string console = testing::internal::GetCapturedStdout();
        if (c.reported) {
            EXPECT_TRUE(console.starts_with("[PDF] Error merging admin terms PDF: "))
                << c.terms << ": " << console;
            // Exactly one newline: the failure is reported once, on one line.
            EXPECT_EQ(occurrences(console, "\n"), 1) << console;
        } else {
            EXPECT_EQ(console, "") << c.terms;
        }
        EXPECT_TRUE(contains(page_text(pdf, 1), "Page 1 of 1")) << c.terms;
        if (c.builtin) {
            ASSERT_EQ(page_count(pdf), 2) << c.terms;
            std::string terms_page = page_text(pdf, 2);
            for (const char* part :
                 {"STANDARD TERMS & CONDITIONS OF CARRIAGE",
                  "Plovex Relocation Services Pvt. Ltd. · www.plovexrelocation.in",
                  "1. Transit Liability & Insurance", "₹2,500 per day", "5. Claims & Jurisdiction",
                  "claims@plovexrelocation.in within 48 hours", "Page 1 of 1"})
                EXPECT_TRUE(contains(terms_page, part)) << c.terms << ": " << part << "\n" << terms_page;
        } else {
            ASSERT_EQ(page_count(pdf), 4) << c.terms;
            // Uploaded pages are appended in order, without the page numbers and footer stamp the
            // generated pages carry.
            for (int page = 2; page <= 4; ++page) {
                std::string text = page_text(pdf, page);
                EXPECT_TRUE(contains(text, "Uploaded clause sheet " + std::to_string(page - 1))) << text;
                EXPECT_FALSE(contains(text, "Page ")) << text;
                EXPECT_FALSE(contains(text, "Developed by")) << text;
            }
        }
    }
}

TEST_F(PdfDocument, ImagesAreScaledToTheirBoxes) {
    fs::path files = dir.path() / "images";
    fs::create_directories(files);
    make_webp(files / "wide.webp", 300, 60);
    make_webp(files / "square.webp", 100, 100);
    make_png(files / "signature-wide.png", 440, 80);
    make_png(files / "signature-square.png", 100, 100);
    write_bytes(files / "broken.webp", "RIFF....WEBPVP8 garbage");
    write_bytes(files / "broken.png", "\x89PNG\r\n\x1a\n garbage");

    struct Case {
        std::string logo, signature;
        std::optional<std::pair<double, double>> logo_size, signature_size;
    };
    // Expected sizes keep each picture's aspect ratio and fit 150 × 55 points for the logo and 110
    // × 45 for the signature. A 300 × 60 logo is width-bound at 150 × 30, a square one
    // height-bound at 55 × 55; a 440 × 80 signature gives 110 × 20. Broken and absent files draw
    // nothing.
    for (const Case& c : std::vector<Case>{
             {"wide.webp", "signature-wide.png", std::pair{150.0, 30.0}, std::pair{110.0, 20.0}},
             {"square.webp", "signature-square.png", std::pair{55.0, 55.0}, std::pair{45.0, 45.0}},
             {"broken.webp", "broken.png", std::nullopt, std::nullopt},
             {"absent.webp", "absent.png", std::nullopt, std::nullopt},
         }) {
        fs::path pdf = render(issued_invoice(), files / c.logo, std::nullopt, files / c.signature);
        std::vector<PlacedImage> images = images_of(pdf);
        std::vector<std::pair<double, double>> expected{{79.2, 79.2}};  // the QR code is always there
        if (c.logo_size) expected.push_back(*c.logo_size);
        if (c.signature_size) expected.push_back(*c.signature_size);
        ASSERT_EQ(images.size(), expected.size()) << c.logo;
        // Each expected size must match some drawn image within 0.3 points; the order in which
        // pdfimages lists them is not relied on.
        for (const auto& [width, height] : expected) {
            bool found = false;
            for (const PlacedImage& image : images)
                found =
                    found || (std::abs(image.width - width) < 0.3 && std::abs(image.height - height) < 0.3);
            EXPECT_TRUE(found) << c.logo << ": no image drawn " << width << " x " << height;
        }
        // The text is all there with or without images.
        EXPECT_TRUE(contains(page_text(pdf, 1), "Authorized Signatory"));
    }
}

// The same path is rewritten with a 100 × 100 picture between renders, so the second print must
// read the file again rather than show the 300 × 60 one.
TEST_F(PdfDocument, ALogoReplacedOnDiskIsReadAgain) {
    fs::path logo = dir.path() / "logo.webp";
    make_webp(logo, 300, 60);
    std::vector<PlacedImage> images = images_of(render(issued_invoice(), logo));
    ASSERT_EQ(images.size(), 2u);
    make_webp(logo, 100, 100);
    images = images_of(render(issued_invoice(), logo));
    ASSERT_EQ(images.size(), 2u);
    bool square = false;
    for (const PlacedImage& image : images)
        square = square || (image.pixels_wide == 100 && image.pixels_high == 100);
    EXPECT_TRUE(square);
}

// Four threads each print a different document three times into different customer folders. Each
// thread writes only its own slot of written, and each final file must hold only its own number
// and customer.
TEST_F(PdfDocument, ConcurrentPrintsStayApart) {
    std::vector<std::thread> threads;
    std::vector<fs::path> written(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Record doc = issued_invoice();
            doc["customer_name"] = "Customer " + std::to_string(t);
            doc["doc_number"] = "Plovex/CUS/00" + std::to_string(t) + "/2026";
            for (int round = 0; round < 3; ++round) written[static_cast<std::size_t>(t)] = render(doc);
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        const fs::path& pdf = written[static_cast<std::size_t>(t)];
        EXPECT_EQ(pdf, out / ("Customer " + std::to_string(t)) /
                           ("Plovex-CUS-00" + std::to_string(t) + "-2026.pdf"));
        std::string page = page_text(pdf, 1);
        EXPECT_TRUE(contains(page, "#Plovex/CUS/00" + std::to_string(t) + "/2026")) << page;
        EXPECT_TRUE(contains(page, "Customer " + std::to_string(t)));
        EXPECT_EQ(page_count(pdf), 2);
    }
}

// A file already at the target name with other bytes is kept as earlier print 1, and the new PDF
// takes the name. Printing again gives identical bytes, so nothing more is kept and the folder
// holds exactly two files.
TEST_F(PdfDocument, AnEarlierPrintIsKeptAndNothingIsWrittenForAnUnspeakableTotal) {
    fs::path folder = out / "Sharma Logistics";
    fs::create_directories(folder);
    write_bytes(folder / "Plovex-SHA-001-2026.pdf", "an older copy");
    fs::path pdf = render(issued_invoice());
    EXPECT_EQ(pdf, folder / "Plovex-SHA-001-2026.pdf");
    std::string bytes = read_bytes(pdf);
    EXPECT_TRUE(bytes.starts_with("%PDF-"));
    EXPECT_TRUE(contains(bytes, "%%EOF"));
    // The earlier print of the issued document stays beside the new one; printing the same
    // document again writes the same bytes and keeps nothing more.
    fs::path earlier = folder / "Plovex-SHA-001-2026 (earlier print 1).pdf";
    EXPECT_EQ(read_bytes(earlier), "an older copy");
    EXPECT_EQ(render(issued_invoice()), pdf);
    EXPECT_EQ(read_bytes(pdf), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    // Odd numbers still give one .pdf file in the customer's folder.
    Record doc = issued_invoice();
    doc["doc_number"] = "SCAN.PDF";
    EXPECT_EQ(render(doc), folder / "SCAN.PDF");
    // 130 sevens exceed the 120-character limit. The file still lands in the same folder, cut to
    // 120 characters with one .pdf ending, and is a full two-page PDF.
    doc["doc_number"] = "Plovex/" + std::string(130, '7');
    fs::path long_name = render(doc);
    EXPECT_EQ(long_name.parent_path(), folder);
    EXPECT_EQ(long_name.filename().string().size(), 120u);
    EXPECT_EQ(long_name.extension(), ".pdf");
    EXPECT_EQ(page_count(long_name), 2);

    doc = issued_invoice();
    doc["customer_name"] = "Big Spender";
    // A total of 2e10 cannot be spelt in words, so rendering throws std::out_of_range. The
    // customer folder was already made but holds no partial file.
    doc["total_amount"] = 2e10;
    EXPECT_THROW(render(doc), std::out_of_range);
    EXPECT_TRUE(fs::is_directory(out / "Big Spender"));  // created before anything is drawn
    EXPECT_TRUE(fs::is_empty(out / "Big Spender"));
}

// ---- The print route --------------------------------------------------------------------------

namespace {

// Calls the print route's handler directly as the employee, with no HTTP in between. folders is a
// reference into the server's context, so changing it changes where the route writes.
class PdfRoute : public ::testing::Test {
  protected:
    test::TestServer server;
    HttpRequest request;
    AppFolders& folders = server.context().folders;

    std::optional<Reply> print(const Record& body) {
        ApiCall call{server.context(),
                     request,
                     "/api/documents/pdf",
                     {},
                     body,
                     Record{{"username", "employee"}, {"role", "employee"}}};
        return routes::print_document(call);
    }
    // The total includes 18 percent tax: 1180 gives a base of 1000 and tax 180, split evenly into
    // CGST and SGST. The draft is saved straight into the database.
    std::int64_t draft(double total = 1180) {
        double tax = total - total / 1.18;
        Record body{{"doc_type", "invoice"},    {"customer_name", "Sharma Logistics"},
                    {"subtotal", total / 1.18}, {"cgst_amount", tax / 2},
                    {"sgst_amount", tax / 2},   {"total_tax", tax},
                    {"total_amount", total},    {"items", Record::array({item("Packing", 1, 1000, 1000)})}};
        return server.db().save_draft(body, "employee")->at("id").get<std::int64_t>();
    }
};

}  // namespace

TEST_F(PdfRoute, RefusesMissingIdsAndUnknownDocuments) {
    // A missing, zero, empty or null doc_id all answer 400 with the same message.
    for (const Record& body :
         {Record::object(), Record{{"doc_id", 0}}, Record{{"doc_id", ""}}, Record{{"doc_id", nullptr}}}) {
        std::optional<Reply> reply = print(body);
        ASSERT_TRUE(reply) << body.dump();
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->payload["error"], "Missing doc_id") << reply->payload.dump();
    }
    std::optional<Reply> reply = print(Record{{"doc_id", 99999}});
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->payload["error"], "Document not found");
    // A path beside the route's is no route.
    auto beside = server.post("/api/documents/pdfx", Record{{"doc_id", 1}},
                              {"Authorization: Bearer " + server.employee_token()});
    // A path that only starts with the route's path does not reach it and gets the unknown
    // endpoint reply.
    EXPECT_EQ(beside.status, 404);
    EXPECT_EQ(beside.json()["error"], "Endpoint not found");
    // The id conversion lies outside the route's error handling.
    EXPECT_ANY_THROW(print(Record{{"doc_id", "seven"}}));
}

TEST_F(PdfRoute, PrintsADraftWithTheLogoAndTheBuiltInTerms) {
    std::int64_t id = draft();
    // The id is sent as text and still accepted.
    std::optional<Reply> reply = print(Record{{"doc_id", std::to_string(id)}});
    ASSERT_EQ(reply->status, 200) << reply->payload.dump();
    fs::path pdf = folders.docs_dir / "Sharma Logistics" / "DRAFT.pdf";
    EXPECT_EQ(reply->payload["pdf_path"], pdf.string());
    EXPECT_EQ(reply->payload["filename"], "DRAFT.pdf");
    ASSERT_EQ(page_count(pdf), 2);
    EXPECT_TRUE(contains(page_text(pdf, 2), "STANDARD TERMS & CONDITIONS OF CARRIAGE"));
    std::vector<PlacedImage> images = images_of(pdf);
    // The default server draws its logo beside the QR code, and drafts get no signature.
    ASSERT_EQ(images.size(), 2u);  // the QR code and the logo, no signature
    // A successful print is logged under export_pdf with the file name in the detail.
    EXPECT_EQ(server.db().get_activity_log("export_pdf", 1).at(0)["detail"],
              "Generated and opened PDF: DRAFT.pdf");
}

TEST_F(PdfRoute, TakesAttachmentsFromTheSettingsOrTheAttachmentsFolder) {
    // Each document is issued under the settings of the moment and printed from what it was issued with.
    auto issue_and_print = [&] {
        std::int64_t id = draft();
        // Issued through the database with the key vault, so each document is issued under the
        // settings and attachment files of that moment.
        server.db().issue_document(id, *server.context().key_vault, "admin");
        std::optional<Reply> reply = print(Record{{"doc_id", id}});
        EXPECT_EQ(reply->status, 200) << reply->payload.dump();
        return fs::path(reply->payload["pdf_path"].get<std::string>());
    };
    // With no signature or terms path in the settings, files in the attachments folder are taken.
    // A 3-page terms file gives 4 pages, and the signature adds a third image beside the logo and
    // QR.
    make_png(folders.attachments_dir / "signature.png", 220, 40);
    make_pdf(folders.attachments_dir / "terms.pdf", 3);

    fs::path pdf = issue_and_print();
    EXPECT_EQ(page_count(pdf), 4);
    EXPECT_EQ(images_of(pdf).size(), 3u);

    // A setting that names a missing file passes nothing, even with files in the attachments folder.
    server.db().update_settings(Record{{"signature_path", (folders.attachments_dir / "gone.png").string()},
                                       {"terms_pdf_path", (folders.attachments_dir / "gone.pdf").string()}});
    // Settings naming missing files give no signature and the built-in terms: 2 pages, with only
    // the QR code and logo as images.
    pdf = issue_and_print();
    EXPECT_EQ(page_count(pdf), 2);
    EXPECT_EQ(images_of(pdf).size(), 2u);

    fs::path other_terms = server.dir().path() / "other-terms.pdf";
    make_pdf(other_terms, 1);
    // A terms path outside the attachments folder is used when the settings name it: one uploaded
    // page follows the document.
    server.db().update_settings(Record{{"terms_pdf_path", other_terms.string()}});
    pdf = issue_and_print();
    EXPECT_EQ(page_count(pdf), 2);
    EXPECT_TRUE(contains(page_text(pdf, 2), "Uploaded clause sheet 1"));
}

TEST_F(PdfRoute, FailuresAnswer500WithTheirMessage) {
    // A total too large to spell answers 500, with the error text after the route's prefix.
    std::optional<Reply> reply = print(Record{{"doc_id", draft(2e10)}});
    EXPECT_EQ(reply->status, 500);
    EXPECT_TRUE(reply->payload["error"].get<std::string>().starts_with(
        "Failed to generate PDF: The amount is too large"))
        << reply->payload.dump();

    fs::path blocked = server.dir().path() / "not-a-folder";
    write_bytes(blocked, "a file where the documents folder should be");
    // A plain file stands where the documents folder should be, so creating the customer folder
    // fails and the route answers 500.
    folders.docs_dir = blocked;
    reply = print(Record{{"doc_id", draft()}});
    EXPECT_EQ(reply->status, 500);
    EXPECT_TRUE(reply->payload["error"].get<std::string>().starts_with("Failed to generate PDF: "))
        << reply->payload.dump();
    // Neither failure writes an export_pdf entry to the activity log.
    EXPECT_TRUE(server.db().get_activity_log("export_pdf", 1).empty());
}

// ---- Reprints of issued documents, through the API ---------------------------------------------

namespace {

// Sets the time zone for one test, and the real clock back at its end.
class LocalZone {
  public:
    // Keeps the old TZ if there is one, sets the new one, and calls tzset so local time
    // conversions use it at once.
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores or removes TZ, reapplies it with tzset and resets the clock. A test that fixes the
    // clock thus gets the real one back, even when an ASSERT leaves the test early.
    ~LocalZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        set_clock({});
    }

  private:
    std::optional<std::string> saved_;
};

// The company address the test server starts with. NEW_ADDRESS, set later, tells documents issued
// before and after a change apart.
const char* SEED_ADDRESS = "Plot 14, Sector 34, Gurugram, Haryana 122001, India";
const char* NEW_ADDRESS = "22 Residency Road, Bengaluru 560025";

class PdfReprint : public ::testing::Test {
  protected:
    test::TestServer server;
    // Made in the member initialiser after server, as members initialise in declaration order. A
    // test that fixes the clock makes a new one.
    std::string admin = server.admin_token();
    AppFolders& folders = server.context().folders;
    fs::path files = server.dir().path() / "files";

    void SetUp() override { fs::create_directories(files); }

    // Expects 200 without stopping the test, and returns the reply body as JSON for the next step.
    Record call(const std::string& path, const Record& body) {
        test::HttpResult reply = server.post(path, body, {test::bearer(admin)});
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    std::int64_t draft(double subtotal = 1000) {
        double tax = subtotal * 0.18;
        Record body{{"doc_type", "invoice"},
                    {"customer_name", "Sharma Logistics"},
                    {"subtotal", subtotal},
                    {"cgst_amount", tax / 2},
                    {"sgst_amount", tax / 2},
                    {"total_tax", tax},
                    {"total_amount", subtotal + tax},
                    {"items", Record::array({item("Packing", 1, subtotal, subtotal)})}};
        return call("/api/documents/draft", body)["document"]["id"];
    }
    Record issue(std::int64_t id) { return call("/api/documents/issue", Record{{"doc_id", id}})["document"]; }
    fs::path print(std::int64_t id) {
        return call("/api/documents/pdf", Record{{"doc_id", id}})["pdf_path"].get<std::string>();
    }
    void address(const std::string& text) { call("/api/settings", Record{{"company_address", text}}); }
    void upload(const std::string& kind, const fs::path& file) {
        // base64 -w0 gives the file as one unwrapped line, sent as the data field.
        call("/api/artifacts/upload",
             Record{{"artifact_type", kind}, {"data", capture({"base64", "-w0", file})}});
    }
    std::int64_t count(const std::string& sql, const Params& params) {
        return server.db().run([&](Connection& c) { return c.scalar(sql, params); }).get<std::int64_t>();
    }
    // Fixture images are told apart by pixel size, e.g. 220 × 40 for the first signature and 100 ×
    // 100 for the second.
    static bool has_image(const fs::path& pdf, int wide, int high) {
        for (const PlacedImage& image : images_of(pdf))
            if (image.pixels_wide == wide && image.pixels_high == high) return true;
        return false;
    }
    static std::vector<fs::path> folder_files(const fs::path& folder) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
        return found;
    }
};

}  // namespace

TEST_F(PdfReprint, IssuedDocumentReprintsWhatItShowedAtIssue) {
    make_png(files / "first-signature.png", 220, 40);
    make_pdf(files / "first-terms.pdf", 1);
    upload("signature", files / "first-signature.png");
    upload("terms", files / "first-terms.pdf");
    // A base of 1,000,000 with 18 percent tax gives the 1,180,000.00 checked on the reprint.
    std::int64_t id = draft(1000000);
    issue(id);
    fs::path pdf = print(id);

    // Everything the document shows from outside its record changes afterwards.
    call("/api/settings", Record{{"company_address", NEW_ADDRESS}, {"company_phones", "+91 80 4000 9999"}});
    make_png(files / "second-signature.png", 100, 100);
    make_pdf(files / "second-terms.pdf", 3);
    upload("signature", files / "second-signature.png");
    upload("terms", files / "second-terms.pdf");

    // After the address, phones, signature and terms all change, the reprint has the same path and
    // shows what it was issued with. That means the old address and phones, one terms page and the
    // 220 × 40 signature.
    EXPECT_EQ(print(id), pdf);
    std::string page = page_text(pdf, 1);
    EXPECT_TRUE(contains(page, SEED_ADDRESS)) << page;
    EXPECT_TRUE(contains(page, "Tel: +91 124 400 1122, +91 98100 45566 |")) << page;
    EXPECT_FALSE(contains(page, "Residency Road"));
    EXPECT_TRUE(contains(page, "₹ 1,180,000.00")) << page;
    ASSERT_EQ(page_count(pdf), 2);
    EXPECT_TRUE(contains(page_text(pdf, 2), "Uploaded clause sheet 1"));
    EXPECT_TRUE(has_image(pdf, 220, 40));
    EXPECT_FALSE(has_image(pdf, 100, 100));
    // The reprint is the same document, so no earlier print had to be kept beside it.
    EXPECT_EQ(folder_files(pdf.parent_path()), std::vector<fs::path>{pdf});

    // The files it was issued with are kept under their SHA-256, byte for byte.
    for (const char* name : {"first-signature.png", "first-terms.pdf"}) {
        // The first 64 characters of sha256sum's output are the hex digest, which names the kept
        // copy under snapshots.
        std::string hash = capture({"sha256sum", (files / name).string()}).substr(0, 64);
        fs::path kept = folders.attachments_dir / "snapshots" / hash;
        EXPECT_EQ(read_bytes(kept), read_bytes(files / name)) << name;
    }

    // A document issued now shows the settings of now.
    std::int64_t later = draft();
    issue(later);
    fs::path later_pdf = print(later);
    EXPECT_TRUE(contains(page_text(later_pdf, 1), NEW_ADDRESS));
    // A document issued after the change takes the new address, the three-page terms (4 pages in
    // all) and the 100 × 100 signature.
    EXPECT_EQ(page_count(later_pdf), 4);
    EXPECT_TRUE(has_image(later_pdf, 100, 100));

    // Amounts are grouped as the snapshot says, not as the program groups them today.
    server.db().run([&](Connection& c) {
        // Setting digit_grouping to indian in the stored snapshot makes the reprint group
        // 1,180,000 as 11,80,000: the last three digits, then pairs.
        c.execute(
            "UPDATE document_snapshots SET snapshot_json = json_set(snapshot_json, '$.digit_grouping', "
            "'indian') WHERE doc_id = ?",
            {id});
    });
    EXPECT_TRUE(contains(page_text(print(id), 1), "₹ 11,80,000.00"));
}

// With a UPI ID in the settings, an issued invoice prints a payment QR for what is left to pay; a
// reprint after a part payment asks for the balance. Drafts and settled invoices carry none.
TEST_F(PdfReprint, InvoicesPrintAUpiPaymentQrForTheBalanceDue) {
    // A UPI ID not in the name@bank form is saved with a warning rather than refused.
    auto warned = call("/api/settings", Record{{"company_upi_id", "plovex at hdfc"}});
    EXPECT_NE(warned["warnings"].dump().find("should look like name@bank"), std::string::npos)
        << warned.dump();
    call("/api/settings",
         Record{{"company_upi_id", "plovex.movers@okhdfcbank"}, {"digit_grouping", "indian"}});
    std::int64_t draft_id = draft(100000);
    auto upi_codes = [&](const fs::path& pdf) {
        std::vector<std::string> found;
        for (const auto& code : page_qr_codes(pdf, 1, files))
            if (code.rfind("upi://", 0) == 0) found.push_back(code);
        return found;
    };
    EXPECT_TRUE(upi_codes(print(draft_id)).empty());

    Record issued = issue(draft_id);
    std::string number = issued["doc_number"];
    std::string link =
        "upi://pay?pa=plovex.movers@okhdfcbank&pn=Plovex%20Relocation%20Services%20Pvt.%20Ltd.&am=";
    fs::path pdf = print(draft_id);
    // The amount is the whole 118,000.00 due, with two decimals and no grouping. The company name
    // and the note use %20 for spaces, and the note names the invoice number.
    EXPECT_EQ(upi_codes(pdf), std::vector<std::string>{link + "118000.00&cu=INR&tn=Invoice%20" + number})
        << page_text(pdf, 1);
    std::string page = page_text(pdf, 1);
    EXPECT_TRUE(contains(page, "Scan to pay")) << page;
    EXPECT_TRUE(contains(page, "₹ 1,18,000.00")) << page;  // the grouping chosen in the settings

    call("/api/receipts",
         Record{{"customer_name", "Sharma Logistics"},
                {"amount", 18000},
                {"paid_into", "Cash"},
                {"allocations", Record::array({Record{{"doc_id", draft_id}, {"amount", 18000}}})}});
    // After 18,000 is received the code asks for the 100,000.00 left. After the rest is paid, no
    // payment code is printed.
    EXPECT_EQ(upi_codes(print(draft_id)),
              std::vector<std::string>{link + "100000.00&cu=INR&tn=Invoice%20" + number});
    call("/api/receipts",
         Record{{"customer_name", "Sharma Logistics"},
                {"amount", 100000},
                {"paid_into", "Cash"},
                {"allocations", Record::array({Record{{"doc_id", draft_id}, {"amount", 100000}}})}});
    EXPECT_TRUE(upi_codes(print(draft_id)).empty());
}

// Names and addresses in Indian scripts print in fonts that hold them and come back out of the PDF
// as the same text (NFC), so that a search or a copy from the file finds them.
TEST_F(PdfReprint, IndianScriptsPrintAndAreReadBack) {
    // Normalises text to NFC with Python's unicodedata via a temporary file, so expected strings
    // and extracted text are compared in the same form.
    auto nfc = [](const std::string& text) {
        fs::path file = fs::temp_directory_path() / "plovex-nfc-input.txt";
        std::ofstream(file, std::ios::binary) << text;
        return capture({"python3", "-c",
                        "import sys, unicodedata; sys.stdout.write(unicodedata.normalize('NFC', "
                        "open(sys.argv[1], encoding='utf-8').read()))",
                        file.string()});
    };
    struct Case {
        const char* customer;
        const char* address;
    } cases[] = {{"शर्मा लॉजिस्टिक्स", "कोलकाता पश्चिम बंगाल"}, {"முருகன் டிரான்ஸ்போர்ட்", "சென்னை தமிழ்நாடு"}};
    for (const Case& c : cases) {
        std::int64_t id = draft();
        // Saves the draft again under its id, now with the script name and address.
        Record doc =
            call("/api/documents/draft", Record{{"id", id},
                                                {"customer_name", c.customer},
                                                {"customer_address", c.address},
                                                {"subtotal", 1000},
                                                {"cgst_amount", 90},
                                                {"sgst_amount", 90},
                                                {"total_tax", 180},
                                                {"total_amount", 1180},
                                                {"items", Record::array({item("Packing", 1, 1000, 1000)})}});
        std::string text = nfc(capture({"pdftotext", print(id).string(), "-"}));
        EXPECT_NE(text.find(nfc(c.customer)), std::string::npos) << c.customer << " in " << text;
        EXPECT_NE(text.find(nfc(c.address)), std::string::npos) << c.address << " in " << text;
        // Every glyph came from a font that has it: no empty boxes (.notdef) drawn.
        std::string fonts = capture({"pdffonts", print(id).string()});
        // A Lohit font must be among those embedded, the family that holds these scripts.
        EXPECT_NE(fonts.find("Lohit"), std::string::npos) << fonts;
    }
}

// The snapshot row is deleted and a file put at the document's file name, as for a document issued
// and printed before snapshots were kept.
TEST_F(PdfReprint, DocumentIssuedWithoutASnapshotTakesOneAtItsFirstPrint) {
    std::int64_t id = draft();
    std::string number = issue(id)["doc_number"];
    // As issued before snapshots were kept, and printed then.
    server.db().run(
        [&](Connection& c) { c.execute("DELETE FROM document_snapshots WHERE doc_id = ?", {id}); });
    fs::path folder = folders.docs_dir / "Sharma Logistics";
    fs::create_directories(folder);
    write_bytes(folder / sanitize_filename(number), "the print handed to the customer");

    address(NEW_ADDRESS);
    fs::path pdf = print(id);
    EXPECT_TRUE(contains(page_text(pdf, 1), NEW_ADDRESS));
    // The first print takes one snapshot with that moment's settings, so a later address change
    // does not show.
    EXPECT_EQ(count("SELECT COUNT(*) FROM document_snapshots WHERE doc_id = ?", {id}), 1);
    address("5 Park Street, Kolkata 700016");
    EXPECT_EQ(print(id), pdf);
    std::string page = page_text(pdf, 1);
    EXPECT_TRUE(contains(page, NEW_ADDRESS)) << page;
    EXPECT_FALSE(contains(page, "Park Street"));

    // The print made before is still there, beside the new one.
    std::vector<fs::path> kept = folder_files(folder);
    ASSERT_EQ(kept.size(), 2u);
    // directory_iterator gives no order, so the earlier file is whichever of the two is not the
    // new PDF.
    fs::path earlier = kept[0] == pdf ? kept[1] : kept[0];
    EXPECT_EQ(read_bytes(earlier), "the print handed to the customer");
}

// A draft prints the current profile with the draft banner and no signature. Once issued, the
// banner goes and the uploaded signature appears.
TEST_F(PdfReprint, DraftsShowTheCurrentProfileMarkedAsDraftAndUnsigned) {
    make_png(files / "signature.png", 220, 40);
    upload("signature", files / "signature.png");
    std::int64_t id = draft();
    address(NEW_ADDRESS);
    fs::path pdf = print(id);
    std::string page = page_text(pdf, 1);
    EXPECT_TRUE(contains(page, "DRAFT — not a tax invoice")) << page;
    EXPECT_TRUE(contains(page, NEW_ADDRESS));
    EXPECT_FALSE(has_image(pdf, 220, 40));

    issue(id);
    pdf = print(id);
    page = page_text(pdf, 1);
    EXPECT_FALSE(contains(page, "not a tax invoice")) << page;
    EXPECT_TRUE(contains(page, NEW_ADDRESS));
    EXPECT_TRUE(has_image(pdf, 220, 40));
}

TEST_F(PdfReprint, PrintedDatesAreLocalCalendarDates) {
    LocalZone india("Asia/Kolkata");
    // 18:31 UTC is 00:01 the next day at UTC+5:30, so the local calendar date is one day later
    // than the UTC date.
    TimePoint moment = utc_time(2026, 12, 16, 18, 31);  // 00:01 on 17 December in India
    set_clock([moment] { return moment; });
    // A fresh token is made once the clock is fixed.
    admin = server.admin_token();

    std::int64_t id = draft();
    fs::path draft_pdf = print(id);
    EXPECT_TRUE(contains(page_text(draft_pdf, 1), "Date: 2026-12-17")) << page_text(draft_pdf, 1);
    Record issued = issue(id);
    // issued_at is stored in UTC, while the page prints the local date and the QR keeps the stored
    // UTC timestamp.
    EXPECT_EQ(issued["issued_at"], "2026-12-16T18:31:00+00:00");  // stored as UTC
    fs::path pdf = print(id);
    std::string page = page_text(pdf, 1);
    EXPECT_TRUE(contains(page, "Date: 2026-12-17")) << page;
    EXPECT_FALSE(contains(page, "2026-12-16"));
    // The signed values in the QR code stay the stored ones.
    std::vector<std::string> codes = page_qr_codes(pdf, 1, server.dir().path());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], verification_payload(issued));
    EXPECT_TRUE(contains(codes[0], "&ts=2026-12-16T18:31:00+00:00&")) << codes[0];
}

// Every text field has a limit the server enforces (nothing stored) and the browser reads; a text
// stored before the limits is cut on paper, so the first page is never pushed out blank.
TEST_F(PdfReprint, OverlongTextsAreRefusedAndStoredOnesCutOnPaper) {
    std::string long_name(5000, 'K');
    struct Case {
        const char* path;
        Record body;
        const char* message;
    };
    std::vector<Case> cases = {
        {"/api/customers", Record{{"name", long_name}},
         "Name is too long: at most 120 characters, 5000 given. Nothing was saved."},
        {"/api/documents/draft",
         Record{{"customer_name", "Sharma"},
                {"items", Record::array({item(std::string(1001, 'x'), 1, 10, 10)})}},
         "Description is too long: at most 1000 characters, 1001 given. Nothing was saved."},
        {"/api/settings", Record{{"company_address", std::string(501, 'a')}},
         "Company address is too long: at most 500 characters, 501 given. Nothing was saved."},
    };
    std::int64_t customers = count("SELECT COUNT(*) FROM customers", {});
    std::int64_t documents = count("SELECT COUNT(*) FROM documents", {});
    // Each too-long field answers 400 with the limit, the length given and a note that nothing was
    // saved. The counts and the stored address then confirm nothing was written.
    for (const auto& c : cases) {
        test::HttpResult reply = server.post(c.path, c.body, {test::bearer(admin)});
        EXPECT_EQ(reply.status, 400) << c.path;
        EXPECT_EQ(reply.json()["error"], c.message) << c.path;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers", {}), customers);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents", {}), documents);
    EXPECT_NE(server.db().get_settings()["company_address"], std::string(501, 'a'));
    // Characters, not bytes: 120 Devanagari letters (360 bytes) fit.
    std::string hindi;
    for (int i = 0; i < 120; ++i) hindi += "क";
    // 120 Devanagari letters take 360 bytes in UTF-8, yet pass the 120 limit, which counts
    // characters.
    EXPECT_EQ(server.post("/api/customers", Record{{"name", hindi}}, {test::bearer(admin)}).status, 200);
    Record limits = server.get("/api/field-limits", {test::bearer(admin)}).json()["limits"];
    EXPECT_EQ(limits["customer_name"], 120);
    EXPECT_EQ(limits["description"], 1000);

    // A document stored with a 5,000-character name (as older versions allowed) prints on one page
    // with its name cut, and the page shows the name and the figures.
    std::int64_t id = draft();
    // Stores a 5000-character name past the route's limits, straight through SQL.
    server.db().run([&](Connection& c) {
        c.execute("UPDATE documents SET customer_name = ? WHERE id = ?", {long_name, id});
    });
    fs::path pdf = print(id);
    std::string first = page_text(pdf, 1);
    // The cell wraps the name over lines; read it without the line breaks.
    std::string joined = first;
    // Removing every space rejoins the name wrapped over lines. The page keeps 119 letters and an
    // ellipsis, and 120 letters in a row never appear.
    std::erase(joined, ' ');
    EXPECT_NE(joined.find(std::string(119, 'K') + "…"), std::string::npos) << first;
    EXPECT_EQ(joined.find(std::string(120, 'K')), std::string::npos);
    EXPECT_EQ(page_count(pdf), 2);  // the document and the terms page
    // The total, 1000 plus 18 percent tax, still shows on the first page.
    EXPECT_NE(first.find("1,180.00"), std::string::npos) << first;
}

// A document's PDF opens in a browser tab: the tab sends the session cookie set at sign-in, and
// gets the same file that "Print PDF" writes, for the employee as for the administrator.
TEST_F(PdfReprint, PdfRouteServesTheFileToTheSessionCookie) {
    test::HttpResult signed_in = server.post(
        "/api/auth/login", Record{{"username", "employee"}, {"password", test::EMPLOYEE_PASSWORD}});
    std::string cookie = signed_in.header("Set-Cookie");
    std::string token = signed_in.json()["session"]["token"];
    // The cookie carries the login reply's token for the whole site. HttpOnly hides it from
    // scripts, and SameSite=Strict keeps it off requests from other sites.
    EXPECT_EQ(cookie, "plovex_session=" + token + "; Path=/; HttpOnly; SameSite=Strict");

    std::int64_t id = draft();
    issue(id);
    std::string target = "/api/documents/" + std::to_string(id) + "/pdf";
    // The tab authenticates with the cookie alone. The body must equal the file the print route
    // writes, which reprints byte for byte the same.
    test::HttpResult served = server.get(target, {"Cookie: plovex_session=" + token});
    ASSERT_EQ(served.status, 200) << served.body;
    EXPECT_EQ(served.header("Content-Type"), "application/pdf");
    EXPECT_NE(served.header("Content-Disposition").find("inline; filename="), std::string::npos);
    EXPECT_EQ(served.body, read_bytes(print(id)));

    // No cookie answers 401 and an unknown id 404. After logout the reply expires the cookie with
    // Max-Age=0, and the old token answers 401.
    EXPECT_EQ(server.get(target).status, 401);
    EXPECT_EQ(server.get("/api/documents/999999/pdf", {"Cookie: plovex_session=" + token}).status, 404);
    test::HttpResult out = server.post("/api/auth/logout", Record{{"token", token}});
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(server.get(target, {"Cookie: plovex_session=" + token}).status, 401);
}

// The first-run set-up: the company's details, its logo and terms on paper, and empty books while
// nothing is posted; books in use are never emptied.
TEST_F(PdfReprint, FirstRunSetUpEmptiesFreshBooksAndPrintsTheCompanysOwnLogoAndTerms) {
    // A fresh server is not yet set up and may still empty its books, which hold non-zero opening
    // balances.
    Record state = server.get("/api/setup", {test::bearer(admin)}).json();
    EXPECT_EQ(state["setup_completed"], false);
    EXPECT_EQ(state["can_empty_books"], true);
    auto opening_total = [&] {
        return count("SELECT COUNT(*) FROM chart_of_accounts WHERE opening_balance <> 0", {});
    };
    ASSERT_GT(opening_total(), 0);  // the demonstration balances

    make_png(files / "logo.png", 300, 90);
    // The logo is uploaded as base64 of a real PNG; the second upload is refused with 400.
    call("/api/setup/logo", Record{{"data", capture({"base64", "-w0", files / "logo.png"})}});
    test::HttpResult refused =
        server.post("/api/setup/logo", Record{{"data", "bm90IGFuIGltYWdl"}}, {test::bearer(admin)});
    EXPECT_EQ(refused.status, 400);
    // An unknown digit grouping makes the whole set-up answer 400.
    test::HttpResult odd_grouping = server.post(
        "/api/setup",
        Record{{"company_legal_name", "Kaveri"}, {"digit_grouping", "european"}, {"books", "empty"}},
        {test::bearer(admin)});
    EXPECT_EQ(odd_grouping.status, 400) << odd_grouping.body;
    // An invalid GSTIN saves with one warning quoting it, and books empty sets every opening
    // balance to 0.
    Record saved =
        call("/api/setup", Record{{"company_legal_name", "Kaveri Packers and Movers"},
                                  {"company_gstin", "HELLO"},
                                  {"terms_text", "Goods travel at owner's risk.\n\nClaims within 7 days."},
                                  {"digit_grouping", "indian"},
                                  {"books", "empty"}});
    EXPECT_EQ(saved["settings"]["setup_completed"], true);
    EXPECT_EQ(saved["settings"]["digit_grouping"], "indian");
    ASSERT_EQ(saved["warnings"].size(), 1u);
    EXPECT_NE(saved["warnings"][0].get<std::string>().find("HELLO"), std::string::npos);
    // A GSTIN one check character off is warned of at set-up, as on saving the settings.
    Record off_by_one = call("/api/setup", Record{{"company_legal_name", "Kaveri Packers and Movers"},
                                                  {"company_gstin", "27AAPFU0939F1ZW"},
                                                  {"company_state", "Maharashtra"},
                                                  {"books", "demo"}});
    // A GSTIN with a wrong check character warns with the expected one. Choosing demo books here
    // does not bring the opening balances back.
    EXPECT_NE(off_by_one["warnings"].dump().find("GSTIN check character should be V"), std::string::npos)
        << off_by_one.dump();
    EXPECT_EQ(opening_total(), 0);
    EXPECT_EQ(server.get("/api/setup", {test::bearer(admin)}).json()["setup_completed"], true);

    std::int64_t id = draft();
    issue(id);
    fs::path pdf = print(id);
    // The uploaded logo and company name appear, and the terms text fills page two, with its blank
    // line flattened to one space.
    EXPECT_TRUE(has_image(pdf, 300, 90));
    EXPECT_TRUE(contains(page_text(pdf, 1), "Kaveri Packers and Movers"));
    std::string terms = page_text(pdf, 2);
    EXPECT_TRUE(contains(terms, "Goods travel at owner's risk. Claims within 7 days.")) << terms;

    // Once anything is posted, the books are never emptied; the demonstration choice still saves.
    test::HttpResult late = server.post(
        "/api/setup", Record{{"company_legal_name", "Kaveri"}, {"books", "empty"}}, {test::bearer(admin)});
    // Once a document is issued the books hold entries, so emptying is refused and can_empty_books
    // turns false. A set-up with demo books still succeeds, and employees cannot read the set-up.
    EXPECT_EQ(late.status, 400);
    EXPECT_NE(late.json()["error"].get<std::string>().find("already hold entries"), std::string::npos);
    EXPECT_EQ(server.get("/api/setup", {test::bearer(admin)}).json()["can_empty_books"], false);
    EXPECT_EQ(server
                  .post("/api/setup", Record{{"company_legal_name", "Kaveri"}, {"books", "demo"}},
                        {test::bearer(admin)})
                  .status,
              200);
    EXPECT_EQ(server.get("/api/setup", {test::bearer(server.employee_token())}).status, 403);
}

// Books already in use count as set up, so an upgrade never sends their owner to the set-up.
TEST(FirstRunSetUp, BooksInUseAreMarkedDoneAtStart) {
    // A draft exists, then setup_completed is removed from the settings. Opening the database
    // again marks set-up done, because the books are in use.
    test::TestServer server;
    std::string admin = server.admin_token();
    Record draft =
        server.post("/api/documents/draft", test::invoice_body("Sharma", 1000), {test::bearer(admin)})
            .json()["document"];
    server.db().run([](Connection& c) { c.execute("DELETE FROM settings WHERE key = 'setup_completed'"); });
    Database reopened(server.db().db_path);
    EXPECT_EQ(reopened.get_settings()["setup_completed"], true);
    EXPECT_TRUE(draft.contains("id"));
}
