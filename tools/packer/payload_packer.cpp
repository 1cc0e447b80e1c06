/*
 * Reads and writes whole files and builds the record stream from the manifest's entries.
 * BuildRecordStream takes the entries in the sequence PayloadOrder gives, loads one source file at
 * a time and appends it to a RecordStreamWriter, whose result it returns. Paths are held as UTF-8
 * text outside std::filesystem and converted at its border.
 */
#include "payload_packer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kesto::packer {

// char8_t makes std::filesystem read the bytes as UTF-8; from plain char, Windows would use its
// narrow code page and garble names beyond ASCII.
std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    throw std::runtime_error("'" + Utf8FromPath(path) + "' does not exist");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw std::runtime_error("'" + Utf8FromPath(path) + "' is not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("'" + Utf8FromPath(path) + "' cannot be opened: " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // An empty file is no error and gives an empty vector.
  if (size > 0) bytes.resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("'" + Utf8FromPath(path) + "' cannot be read");
  }
  return bytes;
}

// Writes to a file beside the target and then renames it, so a failed write does not leave a
// truncated target.
void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("'" + Utf8FromPath(temporary) + "' cannot be created: " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, because buffered bytes may fail to reach the file only at this
    // point.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("'" + Utf8FromPath(temporary) + "' cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error("'" + Utf8FromPath(path) + "' cannot be replaced: " + error.message());
  }
}

// Two passes put the bulk classes last and keep the manifest order within both groups: bulk A,
// plain B, bulk C, plain D become B, D, A, C. The pointers refer into entries, which must outlive
// the result unchanged.
std::vector<const ManifestEntry*> PayloadOrder(const std::vector<ManifestEntry>& entries) {
  std::vector<const ManifestEntry*> order;
  order.reserve(entries.size());
  for (const ManifestEntry& entry : entries) {
    if ((entry.group.fileClass & file_class::kBulkClasses) == 0) order.push_back(&entry);
  }
  for (const ManifestEntry& entry : entries) {
    if ((entry.group.fileClass & file_class::kBulkClasses) != 0) order.push_back(&entry);
  }
  return order;
}

std::vector<std::uint8_t> BuildRecordStream(const std::vector<ManifestEntry>& entries,
                                            const std::filesystem::path& sourceDir, const std::string& label) {
  RecordStreamWriter writer;
  for (const ManifestEntry* placed : PayloadOrder(entries)) {
    const ManifestEntry& entry = *placed;
    std::vector<std::uint8_t> data;
    try {
      data = ReadWholeFile(sourceDir / PathFromUtf8(entry.source));
    } catch (const std::runtime_error& e) {
      throw ManifestError(label + ":" + std::to_string(entry.line) + ": the source " + e.what());
    }
    writer.AppendFileGroup(entry.group, data);
  }
  return writer.Take();
}

}  // namespace kesto::packer
