// Request targets mapped onto the front end's folder: whatever the target, the file stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/app_handler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path root = "/srv/plovex/resources";
    std::string target(reinterpret_cast<const char*>(data), size);
    auto mapped = plovex::translate_static_path(root, target);
    if (!mapped) return 0;
    std::filesystem::path file = mapped->file.lexically_normal();
    auto relative = file.lexically_relative(root);
    bool inside = file == root || (!relative.empty() && *relative.begin() != "..");
    if (!inside) {
        std::fprintf(stderr, "target %s left the root: %s\n", target.c_str(), file.c_str());
        std::abort();
    }
    return 0;
}
