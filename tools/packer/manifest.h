#pragma once

// The packaging tool's manifest: which files go into the payload, in which order, with which
// attributes. The format is described in tools/packer/README.md.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "record_stream_writer.h"

namespace kesto::packer {

struct ManifestEntry {
  PackedFileGroup group;
  std::string source;  // UTF-8 path of the file's content, relative to the source directory
  unsigned line = 0;
};

// A manifest that cannot be used; what() names the manifest and the line: "kesto.manifest:7: ...".
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// label: how messages name the manifest (its path as given).
std::vector<ManifestEntry> ParseManifest(std::string_view text, const std::string& label);

}  // namespace kesto::packer
