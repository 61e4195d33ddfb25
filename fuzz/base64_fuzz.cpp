// Upload texts through the lenient base64 decoder: a result or a clear refusal, and never more
// bytes than the text can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "server/routes/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::string decoded = plovex::decode_base64_lenient(text);
        if (decoded.size() > size / 4 * 3 + 3) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
