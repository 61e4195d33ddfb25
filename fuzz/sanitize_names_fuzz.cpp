// Customer names made into document prefixes, folder names and file names: the results never
// name a path outside their folder and stay valid text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/unicode.hpp"
#include "database/database.hpp"
#include "pdf_gen/document_pdf.hpp"

namespace {

// Prints the rule that broke with its input and output, then aborts so the fuzzer keeps the input.
void require(bool condition, const char* what, const std::string& input, const std::string& output) {
    if (condition) return;
    std::fprintf(stderr, "%s: input %s gave %s\n", what, input.c_str(), output.c_str());
    std::abort();
}

// Accepts a name only as a single entry: not empty, not . or .., and with no slash or NUL byte.
bool is_one_path_segment(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    bool valid = plovex::is_valid_utf8(name);
    // The prefix is tested only for valid UTF-8 input; folder and file names must be single
    // segments for any bytes, and must stay valid text only when the input was.
    if (valid) {
        std::string prefix = plovex::sanitize_prefix(name);
        require(plovex::is_valid_utf8(prefix) && is_one_path_segment(prefix), "prefix", name, prefix);
    }
    std::string folder = plovex::sanitize_folder(name);
    require(is_one_path_segment(folder), "folder", name, folder);
    require(!valid || plovex::is_valid_utf8(folder), "folder text", name, folder);
    std::string file = plovex::sanitize_filename(name);
    // File names are also held to 255 bytes.
    require(is_one_path_segment(file) && file.size() <= 255, "file", name, file);
    require(!valid || plovex::is_valid_utf8(file), "file text", name, file);
    return 0;
}
