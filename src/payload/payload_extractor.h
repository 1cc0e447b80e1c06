#pragma once

// The portable core of the extraction step: decodes a payload (the LZMA-alone resource bytes) in
// output chunks, parses the record stream as it arrives, applies header records to the current
// file group and hands file data to an ExtractedFileWriter. The installer's WriteFilesFromLzmaStream
// runs it over resource 130 with its own file writer; tests and tools run it with theirs.

#include <cstdint>
#include <span>
#include <string_view>

#include "payload/extracted_file_writer.h"
#include "payload/payload_memory.h"
#include "payload/record_parser.h"
#include "support/no_copy.h"

namespace kesto {

inline constexpr std::u16string_view kOutOfMemoryMessage =
    u"Could not allocate memory while attempting to decompress files. If this computer or instance has "
    u"limited memory, consider increasing the amount.";

class PayloadExtractor : NoCopy, private RecordHandler {
 public:
  explicit PayloadExtractor(PayloadMemory& memory = DefaultPayloadMemory()) noexcept : m_memory(memory) {}

  // Extracts the files of the requested classes. flatNames: names as "-extract=flat" writes them.
  // Every failure is raised (payload format: InstallError; the writer's own); running out of memory
  // raises InstallError(kOutOfMemoryMessage). The writer's open file is closed and all memory is
  // wiped and released on every path.
  //
  // A single-file request stops decoding at the end of the output chunk in which the found classes
  // came to equal the requested ones and the files written covered every architecture the writer
  // selects (both with "-target=*"), unless a file being written may still continue there; that
  // file is finished first. A stream that ends inside a record is refused.
  void Run(std::span<const std::uint8_t> payload, std::uint32_t classMask, bool flatNames,
           ExtractedFileWriter& writer);

  // The same over a record stream that is already decompressed, handed over in chunks of the given
  // size (the fuzzer's and the benchmarks' way in, without the LZMA layer).
  void RunOnRecords(std::span<const std::uint8_t> records, std::size_t chunkSize, std::uint32_t classMask,
                    bool flatNames, ExtractedFileWriter& writer);

  // Figures of the last run.
  std::uint64_t DecodedBytes() const noexcept { return m_decodedBytes; }
  std::uint64_t StatedSize() const noexcept { return m_statedSize; }
  std::uint32_t FoundClassMask() const noexcept { return m_foundMask; }
  // The selected architectures that the written files of the requested classes covered.
  std::uint8_t FoundArchitectures() const noexcept { return m_foundArch; }
  // True when a single-file request stopped before the end of the stream.
  bool StoppedEarly() const noexcept { return m_stoppedEarly; }
  const FileGroupAttributes& CurrentGroup() const noexcept { return m_group; }

 private:
  enum class Phase : std::uint8_t { kBeforeFirstRecord, kInHeaderGroup, kInFileData };

  template <class Body>
  void Guarded(std::uint32_t classMask, bool flatNames, ExtractedFileWriter& writer, Body&& body);
  void Decode(std::span<const std::uint8_t> payload);
  // Source: Remaining(), Produced() and DecodeNextChunk(), as LzmaChunkDecoder has them.
  template <class Source>
  void ParseChunks(Source& source);
  bool OpenFileMayContinue() const noexcept;

  void OnHeaderRecord(std::uint8_t type, std::span<const std::uint8_t> payload) override;
  void OnFileDataBegin() override;
  void OnFileData(std::span<const std::uint8_t> piece) override;
  void OnFileDataEnd() override;

  void ApplyFileName(std::span<const std::uint8_t> payload);
  void ApplyTargetDir(std::span<const std::uint8_t> payload);

  PayloadMemory& m_memory;
  ExtractedFileWriter* m_writer = nullptr;
  RecordParser m_parser;
  FileGroupAttributes m_group;
  ExtractionRequest m_request;
  Phase m_phase = Phase::kBeforeFirstRecord;
  bool m_flatNames = false;
  bool m_fileOpen = false;
  bool m_stop = false;
  bool m_stoppedEarly = false;
  std::uint32_t m_foundMask = 0;
  // The writer's selected architectures, and those of the requested classes' files written.
  std::uint8_t m_selectedArch = 0;
  std::uint8_t m_foundArch = 0;
  std::uint64_t m_decodedBytes = 0;
  std::uint64_t m_statedSize = 0;
};

}  // namespace kesto
