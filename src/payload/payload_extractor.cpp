/*
 * Drives a payload from compressed bytes to files: chunks come from a decoder, RecordParser cuts
 * them into records and calls back into this class, and the callbacks fill m_group from header
 * records and pass file data to the writer. Run and RunOnRecords differ in the chunk source; both
 * go through Guarded, which resets the state of the run, and ParseChunks. A callback that has
 * found enough only sets m_stop, which ParseChunks looks at between chunks. m_phase tells whether
 * a header record belongs to the current group or opens the next.
 */
#include "payload/payload_extractor.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "installer/install_error.h"
#include "payload/lzma_chunk_decoder.h"
#include "payload/payload_container.h"
#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/number_text.h"
#include "support/text_convert.h"

namespace kesto {
namespace {

std::string_view AsText(std::span<const std::uint8_t> payload) {
  return std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size());
}

ncstring Utf8ToWide(std::span<const std::uint8_t> payload) {
  std::optional<ncstring> wide = TryNarrowToWide(AsText(payload), kCodePageUtf8);
  if (!wide) throw N2WException();
  return std::move(*wide);
}

// Why a file name is refused, as the messages put it; empty for a name that is fine.
std::u16string_view FileNameRefusal(FileNameFault fault) noexcept {
  switch (fault) {
    case FileNameFault::kNone:
      break;
    case FileNameFault::kOutsideTarget:
      return u"outside the target directory";
    case FileNameFault::kEmptyComponent:
      return u"is empty or has an empty component";
    case FileNameFault::kReservedDevice:
      return u"names a reserved device";
    case FileNameFault::kEndsInDotOrBlank:
      return u"has a component that ends in a dot or a blank";
  }
  // Empty text means acceptance to ApplyFileName, so a new FileNameFault value needs a case of its
  // own above.
  return {};
}

// Closes the writer's file however the run ends.
class CloseFileOnExit {
 public:
  explicit CloseFileOnExit(ExtractedFileWriter& writer) noexcept : m_writer(writer) {}
  // Runs during unwinding too; an exception leaving this destructor would end the process.
  ~CloseFileOnExit() { m_writer.CloseFile(); }
  CloseFileOnExit(const CloseFileOnExit&) = delete;
  CloseFileOnExit& operator=(const CloseFileOnExit&) = delete;

 private:
  ExtractedFileWriter& m_writer;
};

// A record stream already decompressed, handed out in chunks.
class RecordChunks {
 public:
  // A chunk size of 0 would yield empty chunks and keep ParseChunks looping forever, hence at
  // least 1.
  RecordChunks(std::span<const std::uint8_t> records, std::size_t chunkSize)
      : m_rest(records), m_chunkSize(chunkSize == 0 ? 1 : chunkSize) {}
  std::uint64_t Remaining() const noexcept { return m_rest.size(); }
  std::uint64_t Produced() const noexcept { return m_produced; }
  std::span<const std::uint8_t> DecodeNextChunk() {
    const std::span<const std::uint8_t> chunk = m_rest.first(std::min(m_chunkSize, m_rest.size()));
    m_rest = m_rest.subspan(chunk.size());
    m_produced += chunk.size();
    return chunk;
  }

 private:
  std::span<const std::uint8_t> m_rest;
  std::size_t m_chunkSize;
  std::uint64_t m_produced = 0;
};

}  // namespace

template <class Body>
void PayloadExtractor::Guarded(std::uint32_t classMask, bool flatNames, ExtractedFileWriter& writer, Body&& body) {
  m_writer = &writer;
  m_request = ExtractionRequest{classMask};
  m_flatNames = flatNames;
  m_phase = Phase::kBeforeFirstRecord;
  m_fileOpen = false;
  m_stop = false;
  m_stoppedEarly = false;
  m_foundMask = 0;
  m_selectedArch = writer.SelectedArchitectures();
  m_foundArch = 0;
  m_decodedBytes = 0;
  m_statedSize = 0;
  m_group.ResetForRun();

  // Stands outside the try block, so the file is closed after the body's memory is gone, also when
  // the handler throws its own error.
  CloseFileOnExit close(writer);
  try {
    body();
  } catch (const std::bad_alloc&) {
    throw InstallError(ncstring(kOutOfMemoryMessage), 0);
  }
}

void PayloadExtractor::Run(std::span<const std::uint8_t> payload, std::uint32_t classMask, bool flatNames,
                           ExtractedFileWriter& writer) {
  Guarded(classMask, flatNames, writer, [&] { Decode(payload); });
}

void PayloadExtractor::RunOnRecords(std::span<const std::uint8_t> records, std::size_t chunkSize,
                                    std::uint32_t classMask, bool flatNames, ExtractedFileWriter& writer) {
  Guarded(classMask, flatNames, writer, [&] {
    m_statedSize = records.size();
    RecordChunks chunks(records, chunkSize);
    ParseChunks(chunks);
  });
}

void PayloadExtractor::Decode(std::span<const std::uint8_t> payload) {
  const PayloadContainer container = ReadContainerHeader(payload);
  m_statedSize = container.decompressedSize;
  // The probability table, the dictionary and the output chunk; the header buffer follows. All of
  // them are wiped and released when this function is left, however.
  LzmaChunkDecoder decoder(container, m_memory);
  ParseChunks(decoder);
}

template <class Source>
void PayloadExtractor::ParseChunks(Source& source) {
  WipedBlock headerBuffer(m_memory, kHeaderMessageMax);
  m_parser.Reset(std::span<std::uint8_t>(headerBuffer.data(), headerBuffer.size()));
  // Declared after headerBuffer and so destroyed before it: the parser, which outlives this call,
  // is given an empty span before the buffer is wiped and released.
  struct ForgetHeaderBuffer {
    RecordParser& parser;
    ~ForgetHeaderBuffer() { parser.Reset({}); }
  } forget{m_parser};

  while (source.Remaining() > 0) {
    const std::span<const std::uint8_t> chunk = source.DecodeNextChunk();
    // Noted before parsing, so DecodedBytes() counts this chunk even if a callback throws.
    m_decodedBytes = source.Produced();
    m_parser.Consume(chunk, *this);
    // The whole chunk has been parsed by now, also what followed the record that set m_stop. With
    // 300,000 bytes in chunks of 131,072, a stop in the first leaves 168,928 undecoded and
    // m_stoppedEarly true. Returning here skips the boundary check below, since the cut may fall
    // inside a record.
    if (m_stop && !OpenFileMayContinue()) {
      m_stoppedEarly = source.Remaining() > 0;
      return;
    }
  }
  if (!m_parser.AtRecordBoundary()) {
    throw InstallError(u"WriteFilesFromLzmaStream: the payload ends inside a record", 0);
  }
}

bool PayloadExtractor::OpenFileMayContinue() const noexcept {
  if (!m_fileOpen) return false;
  switch (m_parser.GetState()) {
    case RecordParser::State::kReadFileData:
    case RecordParser::State::kExpectType:  // the next record may be more data of this file
      return true;
    // The type is known but not yet the length: only a data record can prolong the open file.
    case RecordParser::State::kReadLength:
      return m_parser.RecordType() == record_type::kFileData;
    default:
      return false;  // a header record has begun: the file is complete
  }
}

void PayloadExtractor::OnHeaderRecord(std::uint8_t type, std::span<const std::uint8_t> payload) {
  // The first header record of the run or after file data: the previous file, if there was one, is
  // complete. StartGroup runs once per group, so the header records that follow add to the same
  // attributes.
  if (m_phase != Phase::kInHeaderGroup) {
    m_writer->CloseFile();
    m_fileOpen = false;
    m_phase = Phase::kInHeaderGroup;
    m_group.StartGroup();
  }
  if (const std::optional<std::uint32_t> fileClass = ClassOfRecord(type)) {
    m_group.m_fileClass = *fileClass;  // the payload is not looked at
    return;
  }
  switch (type) {
    case record_type::kFileName:
      ApplyFileName(payload);
      break;
    case record_type::kArchMask:
      if (!payload.empty()) m_group.m_archMask = payload[0];
      break;
    case record_type::kFileOptions:
      if (!payload.empty()) m_group.m_fileOptions = payload[0];
      break;
    case record_type::kMinWinVer:
    case record_type::kBelowWinVer: {
      const WindowsVersionNumbers version = ParseWindowsVersionText(AsText(payload));
      KESTO_ENSURE(version.build <= kMaxRequiredBuild);
      // Both record types share this one slot, so the later of two in a group replaces the
      // earlier.
      m_group.m_reqWinVerType = type;
      m_group.m_reqWinVer = version;
      break;
    }
    case record_type::kTargetDir:
      ApplyTargetDir(payload);
      break;
    default: {
      // A fixed report text that logs match: the function it names is part of the text.
      ncstring message(u"WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type ");
      message += DecimalText(static_cast<std::uint32_t>(type));
      throw InstallError(std::move(message), 0);
    }
  }
}

void PayloadExtractor::ApplyFileName(std::span<const std::uint8_t> payload) {
  ncstring name = Utf8ToWide(payload);
  if (const std::u16string_view why = FileNameRefusal(CheckFileName(name.view()).fault); !why.empty()) {
    // A fixed report text that logs match: the function it names is part of the text.
    ncstring message(u"WriteFilesFromLzmaStream::ProcessHeader() - file name ");
    message += why;
    message += u": \"";
    message += name;
    message += u'"';
    throw InstallError(std::move(message), 0);
  }
  // Done after the check, so the name is judged by its real components: "data\x64\a.dll" becomes
  // "data_x64_a.dll", while "a\..\b" has already been refused.
  if (m_flatNames) FlattenName(name);
  m_group.m_fileName = std::move(name);
  m_group.m_hasFileName = true;
}

void PayloadExtractor::ApplyTargetDir(std::span<const std::uint8_t> payload) {
  const std::optional<TargetDirToken> token = ParseTargetDirToken(AsText(payload));
  if (!token) {
    throw InstallError(
        u"ResolveDirectory() failed: unrecognized target directory - \"" + Utf8ToWide(payload) + u"\".", 0);
  }
  ResolvedTargetDir resolved = m_writer->ResolveDirectory(*token);
  m_group.m_targetDirToken = *token;
  m_group.m_targetDir = std::move(resolved.m_directory);
  m_group.m_disableWow64Redirection = resolved.m_disableWow64Redirection;
}

// BeginFile is called once per group, at its first data record, with the attributes as they stand
// then. When it returns false, the data is still parsed but OnFileData drops it.
void PayloadExtractor::OnFileDataBegin() {
  if (m_phase == Phase::kInFileData) return;  // a further data record of the same file
  m_phase = Phase::kInFileData;
  m_fileOpen = m_writer->BeginFile(m_group, m_request);
}

void PayloadExtractor::OnFileData(std::span<const std::uint8_t> piece) {
  if (m_fileOpen) m_writer->WriteFileData(piece);
}

// Takes stock after each data record. For a request of 0x01 with selected architectures 0x03, a
// file of class 0x01 with mask 0x01 makes m_foundArch 0x01 and the run goes on; a second with mask
// 0x02 makes it 0x03 and sets m_stop.
void PayloadExtractor::OnFileDataEnd() {
  if (m_fileOpen) {
    m_foundMask |= m_group.m_fileClass;
    if ((m_group.m_fileClass & m_request.m_classMask) != 0) m_foundArch |= m_group.m_archMask & m_selectedArch;
  }
  // A bulk request reads to the end, since more files of its classes may follow.
  if (!m_request.IsBulk() && m_foundMask == m_request.m_classMask && m_foundArch == m_selectedArch) m_stop = true;
}

}  // namespace kesto
