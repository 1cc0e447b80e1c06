#pragma once

// What the payload extractor tells the file writer: the attributes of the current file group, and
// the calls through which the writer decides whether a file is written, where, and writes it.

#include <cstdint>
#include <span>

#include "payload/payload_rules.h"
#include "support/nc_string.h"

namespace kesto {

// The attributes of one file group, as its header records set them.
struct FileGroupAttributes {
  // The name is kept from group to group; m_hasFileName is false until a FileName record was seen
  // in the current run. Already converted to UTF-16 and, in flat mode, flattened.
  ncstring m_fileName;
  bool m_hasFileName = false;
  std::uint32_t m_fileClass = 0;
  std::uint8_t m_archMask = 0;
  // 0 (none), record_type::kMinWinVer (at least) or record_type::kBelowWinVer (below).
  std::uint8_t m_reqWinVerType = 0;
  WindowsVersionNumbers m_reqWinVer;
  // The group's TargetDir token and the directory the writer resolved it to.
  TargetDirToken m_targetDirToken = TargetDirToken::kNone;
  ncstring m_targetDir;
  std::uint8_t m_fileOptions = 0;
  // File system redirection must be switched off while this file is created (from ResolveDirectory).
  bool m_disableWow64Redirection = false;

  // A new group starts: class 0x04, both architectures, no requirement, no target directory, no
  // options, redirection mark cleared. The file name stays.
  void StartGroup();
  // The state of a run before its first record: everything empty or zero (a file data record
  // that comes first belongs to no class and is never selected), no name seen.
  void ResetForRun();
};

// A TargetDir token resolved by the writer.
struct ResolvedTargetDir {
  ncstring m_directory;
  bool m_disableWow64Redirection = false;
};

// The request of one extraction run.
struct ExtractionRequest {
  std::uint32_t m_classMask = 0;
  // Bulk requests contain one of the classes 0x04, 0x10, 0x20; all others are single-file requests.
  bool IsBulk() const noexcept { return (m_classMask & file_class::kBulkClasses) != 0; }
};

class ExtractedFileWriter {
 public:
  // A TargetDir record was applied. The token is one of the two known ones.
  virtual ResolvedTargetDir ResolveDirectory(TargetDirToken token) = 0;

  // The first data record after a header group arrived: decide whether this file is written and,
  // if so, create it. True when a file is now open. A selected file without a name is the
  // writer's to refuse (ThrowFileHasNoName).
  virtual bool BeginFile(const FileGroupAttributes& group, const ExtractionRequest& request) = 0;

  // The next bytes of the open file (only called while BeginFile's file is open).
  virtual void WriteFileData(std::span<const std::uint8_t> bytes) = 0;

  // Closes the open file, if any: when the next header group starts, when the run ends, and when
  // it fails. A failing close leaves the handle as it is; nothing is raised.
  virtual void CloseFile() noexcept = 0;

  // The architectures (kArchX86, kArchX64) whose files this run writes, asked once when a run
  // starts: a single-file request is complete only when it has a file for each of them. 0 asks
  // for no particular architecture.
  virtual std::uint8_t SelectedArchitectures() const noexcept { return 0; }

 protected:
  ~ExtractedFileWriter() = default;
};

// The failure of a selected file's data arriving before any FileName record of the run.
[[noreturn]] void ThrowFileHasNoName();

}  // namespace kesto
