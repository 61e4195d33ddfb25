#pragma once
// Whole files put in place at once: written under a temporary name beside the target, flushed to
// the disk and renamed, so the target is either what it was or the complete new file, never a part.
#include <filesystem>
#include <functional>
#include <string_view>

namespace plovex {

// Writes `bytes` as `file`. A failure (a full disk, a folder that allows no changes) throws the
// StorageFault that names it, and leaves no temporary file behind.
void write_file_whole(const std::filesystem::path& file, std::string_view bytes);

// For writers that take a path (workbooks, CSV): `write` writes the file it is given, which then
// takes the target's name. A failure leaves the target as it was and no temporary file.
void write_through_temporary(const std::filesystem::path& file,
                             const std::function<void(const std::filesystem::path&)>& write);

// Copies `from` to `to` (replacing it) by reading and writing, so that a failed write reports its
// cause (a full disk) as the StorageFault that names it.
void copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `copy` the modification and access times and the mode of `original`.
void keep_file_times(const std::filesystem::path& original, const std::filesystem::path& copy);

}  // namespace plovex
