#pragma once

// From a manifest to the payload: the record stream of the listed files, then its LZMA-alone form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"

namespace kesto::packer {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

// Reads a whole file; std::runtime_error naming the file and the reason when it cannot.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);
// Writes the bytes to a file next to the target and renames it into place, so that a failed run
// never leaves a partial output behind.
void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The order of the groups in the payload: first those of the classes that a run extracts one file
// at a time (the uninstaller, the event-source program: every class that is not a bulk class),
// then the others; manifest order within each part. A run that asks for one of those files stops
// decoding once it has it, so with them in front it decodes little of a large payload.
std::vector<const ManifestEntry*> PayloadOrder(const std::vector<ManifestEntry>& entries);

// The record stream of the entries, in PayloadOrder. A source that cannot be read raises
// ManifestError naming the manifest line.
std::vector<std::uint8_t> BuildRecordStream(const std::vector<ManifestEntry>& entries,
                                            const std::filesystem::path& sourceDir, const std::string& label);

}  // namespace kesto::packer
