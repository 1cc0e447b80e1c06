#pragma once

// WriteFileFromBuffer: writes one file whose content is in memory (the uninstall parameter file),
// hidden and marked as a system file, and removes it again when the installation is rolled back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "installer/error_policy.h"
#include "operations/file_write_undo_win.h"
#include "operations/operation_with_rollback.h"
#include "support/nc_string.h"

namespace kesto {

class WriteFileFromBuffer : public OperationWithRollback {
 public:
  // Keeps a copy of the prompt and a share of the calls: both outlive whatever the caller built
  // them from.
  explicit WriteFileFromBuffer(MessagePrompt prompt = InstallerPrompt(),
                               std::shared_ptr<const FileWriteCalls> calls = FileWriteCalls::Shared());
  // Uncommitted (and without "-noRollback"): removes the file it created, as a created file is
  // rolled back (scheduled for deletion at the next restart when it cannot be removed), puts back
  // the file it replaced and the pending deletions of the path it cancelled.
  ~WriteFileFromBuffer();

  // Keeps the file; a file it replaced is deleted (at the next restart when it is in use).
  void Commit() override;

  // Prints "Installing file "<path>"", decides about an existing file (exit code 104 on refusal),
  // appends the "-delFile=" entry, cancels any pending deletion of the path at the next restart,
  // moves an existing file aside until the installation ends, and writes the bytes into a new
  // hidden system file. A failure to replace, create or write the file ends the run with exit
  // code 109.
  void Write(std::u16string_view path, const void* bytes, std::size_t byteCount);

  const ncstring& Path() const noexcept { return m_path; }
  bool Created() const noexcept { return m_created != 0; }

 private:
  [[noreturn]] void Fail(std::uint32_t error, std::u16string_view callName);

  const MessagePrompt m_prompt;
  const std::shared_ptr<const FileWriteCalls> m_calls;
  ncstring m_path;
  std::uint8_t m_created = 0;
  FileWriteUndo m_undo;
};

}  // namespace kesto
