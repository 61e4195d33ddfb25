// Raw bytes as a client's request: request line, headers, Content-Length forms and bodies, all the
// way to the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plovex::fuzz::exchange(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
