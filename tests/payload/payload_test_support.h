#pragma once

// Helpers of the payload tests: record streams built by hand or through the packaging tool's
// library, a file writer that records what the extractor hands it, and memory that can fail and
// checks that every block came back wiped.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_printers.h"
#include "installer/install_error.h"
#include "demo_manifest.h"
#include "lzma_alone_encoder.h"
#include "manifest.h"
#include "payload/extracted_file_writer.h"
#include "payload/payload_extractor.h"
#include "payload/payload_memory.h"
#include "record_stream_writer.h"
#include "support/exceptions.h"

namespace kesto::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Deterministic filler: compressible (repeated words) or not (a simple generator).
inline Bytes Filler(std::size_t size, std::uint32_t seed, bool compressible = false) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (compressible) {
      out[i] = static_cast<std::uint8_t>("Kesto payload filler text "[(i + seed) % 26]);
    } else {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out[i] = static_cast<std::uint8_t>(x >> 24);
    }
  }
  return out;
}

// A record stream written record by record.
class Records {
 public:
  Records& Add(std::uint8_t type, std::string_view text) {
    m_writer.AppendRecord(type, text);
    return *this;
  }
  Records& Add(std::uint8_t type, const Bytes& payload) {
    m_writer.AppendRecord(type, std::span<const std::uint8_t>(payload));
    return *this;
  }
  Records& File(std::string_view name, const Bytes& data) {
    packer::PackedFileGroup group;
    group.name = std::string(name);
    m_writer.AppendFileGroup(group, data);
    return *this;
  }
  Records& Group(const packer::PackedFileGroup& group, const Bytes& data) {
    m_writer.AppendFileGroup(group, data);
    return *this;
  }
  std::size_t Size() const { return m_writer.Bytes().size(); }
  Bytes Stream() const { return Bytes(m_writer.Bytes()); }

 private:
  packer::RecordStreamWriter m_writer;
};

// The payload container around a record stream, compressed by the packaging tool's encoder.
inline Bytes Pack(const Bytes& records, std::uint32_t dictionary = 0) {
  return packer::EncodeLzmaAlone(records, dictionary != 0 ? dictionary : packer::ChooseDictionarySize(records.size()));
}

// A container header with the given fields and compressed bytes after it.
inline Bytes Container(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size, const Bytes& rest = {}) {
  Bytes out{properties};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

struct RecordedFile {
  FileGroupAttributes group;
  Bytes data;
};

// Selects like the installer's writer does by class and architecture (the running Windows is
// m_arch), and records everything it is handed.
class RecordingWriter : public ExtractedFileWriter {
 public:
  ResolvedTargetDir ResolveDirectory(TargetDirToken token) override {
    resolved.push_back(token);
    if (token == TargetDirToken::kSystem32) return {u"C:\\Windows\\System32", true};
    return {u"C:\\Windows\\SysWOW64", false};
  }

  bool BeginFile(const FileGroupAttributes& group, const ExtractionRequest& request) override {
    EXPECT_FALSE(m_open) << "a file began while another was open";
    ++beginCalls;
    if ((group.m_fileClass & request.m_classMask) == 0 || (group.m_archMask & m_arch) == 0) return false;
    if (!group.m_hasFileName) ThrowFileHasNoName();
    files.push_back(RecordedFile{group, {}});
    m_open = true;
    return true;
  }

  void WriteFileData(std::span<const std::uint8_t> bytes) override {
    EXPECT_TRUE(m_open) << "data written without an open file";
    if (failWriteAfter && files.size() == *failWriteAfter) throw InstallError(u"test: write failed", 0);
    files.back().data.insert(files.back().data.end(), bytes.begin(), bytes.end());
  }

  void CloseFile() noexcept override {
    ++closeCalls;
    m_open = false;
  }

  std::uint8_t SelectedArchitectures() const noexcept override { return m_arch; }

  bool IsOpen() const { return m_open; }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (const RecordedFile& f : files) names.emplace_back(f.group.m_fileName.view());
    return names;
  }

  std::uint8_t m_arch = kArchX64;
  std::optional<std::size_t> failWriteAfter;  // throw while writing the n-th file
  std::vector<RecordedFile> files;
  std::vector<TargetDirToken> resolved;
  int beginCalls = 0;
  int closeCalls = 0;

 private:
  bool m_open = false;
};

// Memory that fails on request and checks, when a block comes back, that it was wiped. Blocks are
// zero when handed out, so any byte left non-zero was written and not wiped.
class TestMemory : public PayloadMemory {
 public:
  void* Allocate(std::size_t size) override {
    const std::size_t index = requests.size();
    requests.push_back(size);
    if ((failIndex && index == *failIndex) || (failAtOrAbove && size >= *failAtOrAbove)) throw std::bad_alloc();
    void* block = ::operator new(size);
    std::memset(block, 0, size);
    ++outstanding;
    return block;
  }
  void Release(void* block, std::size_t size) noexcept override {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] != 0) {
        unwipedBlocks.push_back(size);
        break;
      }
    }
    --outstanding;
    ::operator delete(block);
  }

  std::optional<std::size_t> failIndex;
  std::optional<std::size_t> failAtOrAbove;
  std::vector<std::size_t> requests;
  std::vector<std::size_t> unwipedBlocks;
  int outstanding = 0;
};

// The description of the exception a call raises ("" when it raises none).
template <class F>
std::u16string FailureOf(F&& f) {
  try {
    f();
  } catch (const WException& e) {
    return std::u16string(e.Description());
  }
  return {};
}

}  // namespace kesto::testing
