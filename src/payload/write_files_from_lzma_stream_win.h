#pragma once

// WriteFilesFromLzmaStream: the installation step that writes the product files out of the
// payload (resource "BINARY" of the installer). It runs the payload extractor and is its file
// writer: it selects the files of the run (architecture, Windows version, class), builds their
// paths, decides about existing files, enters them in the uninstall journal, cancels pending
// deletions of them, creates and writes them, and remembers every file it created. The files are
// removed again, newest first, when a run fails inside, or when the installation is rolled back
// (the object is destroyed uncommitted, unless "-noRollback"); a file that one of them replaced
// comes back, and so do the pending deletions the run cancelled.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "installer/error_policy.h"
#include "ui/install_progress.h"
#include "operations/file_write_undo_win.h"
#include "operations/operation_with_rollback.h"
#include "operations/rollback_file_win.h"
#include "payload/extracted_file_writer.h"
#include "payload/file_selection.h"
#include "payload/payload_extractor.h"
#include "payload/payload_memory.h"
#include "support/nc_string.h"

namespace kesto {

// What the file writer asks of the system: one object for all calls of a file write, its undo
// included (FileWriteCalls). Tests replace single answers and calls.
class ExtractedFileCalls : public FileWriteCalls {
 public:
  // Windows is 64-bit: the driver's one answer for the process.
  virtual bool IsWindows64Bit() const;
  // Major, minor and build of the running Windows.
  virtual WindowsVersionNumbers RunningVersion() const;
  // GetSystemDirectoryW and GetSystemWow64DirectoryW (buffers of 261 characters); empty on failure.
  virtual ncstring SystemDirectory() const;
  virtual ncstring SystemWow64Directory() const;
  // GetFileAttributesW.
  virtual DWORD FileAttributes(LPCWSTR path) const;
  // CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, null, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, null).
  virtual HANDLE CreateTargetFile(LPCWSTR path) const;
  // The same with CREATE_NEW: fails with ERROR_FILE_EXISTS when the file is there.
  virtual HANDLE CreateNewTargetFile(LPCWSTR path) const;
  // WriteFile without overlapping.
  virtual BOOL WriteToFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) const;
  virtual BOOL CloseFileHandle(HANDLE file) const;

  static const ExtractedFileCalls& System();
  // The system's calls, shared without ownership (they live as long as the process).
  static std::shared_ptr<const ExtractedFileCalls> Shared();
};

class WriteFilesFromLzmaStream : public OperationWithRollback, private ExtractedFileWriter {
 public:
  // No work. module: whose resource is read, null (the installer itself) outside tests. Keeps a
  // copy of the prompt and a share of the calls.
  explicit WriteFilesFromLzmaStream(MessagePrompt prompt = InstallerPrompt(),
                                    std::shared_ptr<const ExtractedFileCalls> calls = ExtractedFileCalls::Shared(),
                                    HMODULE module = nullptr, PayloadMemory& memory = DefaultPayloadMemory());
  // Uncommitted and without "-noRollback": removes every created file, newest first.
  ~WriteFilesFromLzmaStream();

  // Keeps the files; the files they replaced are deleted (at the next restart when in use).
  void Commit() override;

  // Extracts every selected file of the payload in resource "BINARY" resourceId into
  // baseDirectory (files without a target directory of their own). May be called several times;
  // each call decodes the payload from its start and the created-files list keeps growing.
  //
  // A failure of the payload or of the writer raised as an exception of the program's family
  // (InstallError included; running out of memory is one) removes every created file first, also
  // with "-noRollback", and then continues unchanged. A failure that ends the run after printing
  // it (SilentExit: an existing file refused, 104; a file not created or not written by a bulk
  // request, 109) leaves the files to the destructor.
  void Run(unsigned resourceId, std::u16string_view baseDirectory, std::uint32_t classMask);

  // Where the runs report the share of the payload decoded, with a checkpoint at each file and
  // after each piece written (a confirmed Cancel raises there); null for nowhere.
  void ReportProgressTo(InstallProgress* progress) noexcept { m_progress = progress; }

  // The full paths of the created files, in creation order.
  const std::vector<ncstring>& CreatedFiles() const noexcept { return m_createdFiles; }

  // Removes the created files, newest first, as created files are rolled back (console lines;
  // scheduled for deletion at the next restart when they cannot be deleted), emptying the list.
  // With each file, the file it replaced is put back and the pending deletions cancelled for its
  // path are restored.
  void RollbackFiles() noexcept;

  // The extractor's figures of the last run (benchmarks, tests).
  const PayloadExtractor& Extractor() const noexcept { return m_extractor; }

 private:
  ResolvedTargetDir ResolveDirectory(TargetDirToken token) override;
  bool BeginFile(const FileGroupAttributes& group, const ExtractionRequest& request) override;
  void WriteFileData(std::span<const std::uint8_t> bytes) override;
  void CloseFile() noexcept override;
  std::uint8_t SelectedArchitectures() const noexcept override { return kesto::SelectedArchitectures(m_context); }

  // What the run changed for one path it wrote.
  struct PathChanges {
    ncstring path;
    bool redirectionOff = false;
    bool created = false;
    FileWriteUndo undo;
  };

  // The failure tables: an InstallError for a single-file request; for a bulk request the message
  // box (interactive), the console lines and exit code 109.
  [[noreturn]] void FailFile(DWORD error, std::u16string_view callName, bool creating, std::u16string_view path);

  const MessagePrompt m_prompt;
  const std::shared_ptr<const ExtractedFileCalls> m_calls;
  // The look at the pending-rename list before each file's cancel, on one key handle for the run.
  ZARoz::PendingRenamesProbe m_pendingRenames{*m_calls};
  HMODULE m_module;
  PayloadExtractor m_extractor;
  std::vector<ncstring> m_createdFiles;
  // One entry for each path a run began to write (created or not), oldest first.
  std::vector<PathChanges> m_changes;
  ncstring m_baseDirectory;
  ExtractionRequest m_request;
  WriterContext m_context;
  // The file being written.
  ncstring m_currentPath;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  InstallProgress* m_progress = nullptr;
};

}  // namespace kesto
