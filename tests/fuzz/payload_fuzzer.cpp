// libFuzzer target: the payload's container header, the LZMA decoding loop and the record parser
// with the file-group rules. The first input byte chooses the way in:
//   even: the rest is a decompressed record stream, handed over in chunks whose size the next two
//         bytes give (so that records straddle chunks at every place);
//   odd:  the rest is a whole payload (LZMA-alone header and compressed data).
// Failures the installer reports (exceptions of its family) are expected; the fuzzer looks for
// crashes, memory errors, undefined behaviour, leaks and broken invariants of the writer calls,
// among them a file that would be written outside its target directory: the path the installer's
// writer would create (TargetPath) is judged by the fuzzer's own reading of Win32 paths
// (path_oracle.h), not by the extractor's check of names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "fuzz/path_oracle.h"
#include "payload/file_selection.h"
#include "payload/payload_extractor.h"
#include "payload/payload_rules.h"
#include "support/exceptions.h"

namespace {

using namespace kesto;

constexpr std::u16string_view kBaseDirectory = u"C:\\Program Files\\Kesto";

// Checks the order of the writer calls, selects a file now and then, and checks where each
// selected file would go.
class CheckingWriter final : public ExtractedFileWriter {
 public:
  explicit CheckingWriter(bool flat) noexcept {
    m_context.extract = flat ? ExtractMode::kFlat : ExtractMode::kNone;
    m_context.flatPrefix = u"K";
  }
  ResolvedTargetDir ResolveDirectory(TargetDirToken token) override {
    if (token == TargetDirToken::kNone) std::abort();
    return {u"C:\\Windows\\System32", token == TargetDirToken::kSystem32};
  }
  bool BeginFile(const FileGroupAttributes& group, const ExtractionRequest& request) override {
    if (m_open) std::abort();  // a file begins while another is open
    if ((group.m_fileClass & request.m_classMask) == 0) return false;
    if (!group.m_hasFileName) ThrowFileHasNoName();
    const std::u16string_view directory =
        group.m_targetDirToken != TargetDirToken::kNone ? group.m_targetDir.view() : kBaseDirectory;
    const ncstring path = TargetPath(group, kBaseDirectory, m_created, m_context);
    if (!fuzz::PathStaysBelow(directory, path.view())) std::abort();  // a file outside its directory
    ++m_created;
    m_open = true;
    return true;
  }
  void WriteFileData(std::span<const std::uint8_t> bytes) override {
    if (!m_open || bytes.empty()) std::abort();
    m_written += bytes.size();
  }
  void CloseFile() noexcept override { m_open = false; }

  WriterContext m_context;
  std::size_t m_created = 0;
  bool m_open = false;
  std::uint64_t m_written = 0;
};

// The decoder's memory, limited to 1 MiB: a larger stated dictionary runs out of memory (the path of a
// dictionary of gigabytes), and the fuzzer does not spend its time clearing large blocks.
class LimitedMemory final : public PayloadMemory {
 public:
  void* Allocate(std::size_t size) override {
    if (size > (std::size_t{1} << 20)) throw std::bad_alloc();
    return ::operator new(size);
  }
  void Release(void* block, std::size_t) noexcept override { ::operator delete(block); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t chunkSize = 1 + ((data[1] | (data[2] << 8)) % 4096);
  const std::uint32_t classMask = (mode >> 1) == 0 ? 0x77 : (mode >> 1) & 0x7F;
  const bool flat = (mode & 0x80) != 0;
  const std::span<const std::uint8_t> rest(data + 3, size - 3);

  LimitedMemory memory;
  PayloadExtractor extractor(memory);
  CheckingWriter writer(flat);
  try {
    if ((mode & 1) == 0) {
      extractor.RunOnRecords(rest, chunkSize, classMask, flat, writer);
    } else {
      // Keep each input quick: a stated size of more than 16 MiB is not decoded.
      if (rest.size() >= kLzmaAloneHeaderSize) {
        std::uint64_t stated = 0;
        for (int i = 7; i >= 0; --i) stated = (stated << 8) | rest[5 + i];
        if (stated != kLzmaUnknownSize && stated > (std::uint64_t{16} << 20)) return 0;
      }
      extractor.Run(rest, classMask, flat, writer);
    }
  } catch (const WException&) {
  }
  if (writer.m_open) std::abort();  // the run ended with a file left open
  if (extractor.DecodedBytes() > extractor.StatedSize()) std::abort();
  return 0;
}
