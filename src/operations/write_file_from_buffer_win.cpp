/*
 * Writes a memory buffer to a hidden system file as a step that can be undone. Write fills m_undo
 * as it goes, with the cancelled deletions and the file moved aside, and m_created records whether
 * a new file exists. Commit then settles that state, while destruction without it hands the same
 * state to the rollback. Failures of the replacing, creating and writing calls go through Fail,
 * which does not return.
 */
#include "operations/write_file_from_buffer_win.h"

#include <windows.h>

#include "installer/exit_codes.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "operations/run_ending.h"
#include "operations/uninstall_journal.h"
#include "support/exceptions.h"
#include "support/out_stream.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace kesto {

WriteFileFromBuffer::WriteFileFromBuffer(MessagePrompt prompt, std::shared_ptr<const FileWriteCalls> calls)
    : m_prompt(std::move(prompt)), m_calls(std::move(calls)) {}

WriteFileFromBuffer::~WriteFileFromBuffer() {
  if (RollbackWanted()) m_undo.RollBack(m_path.view(), Created(), false, *m_calls);
}

void WriteFileFromBuffer::Commit() {
  OperationWithRollback::Commit();
  m_undo.Keep(*m_calls);
}

void WriteFileFromBuffer::Write(std::u16string_view path, const void* bytes, std::size_t byteCount) {
  // Stays 0 until CreateFileW succeeds, so after an earlier failure the rollback is told that no
  // new file was created.
  m_created = 0;
  m_path = path;
  OutStream& out = StdOut();
  out.Write(u"Installing file \"");
  out.Write(m_path.view());
  out.WriteLine(u"\"");

  const bool exists = GetFileAttributesW(WinText(m_path)) != INVALID_FILE_ATTRIBUTES;
  if (exists) HandleExistingFile(m_path.view(), m_prompt);
  AppendToJournal(journal::kDelFile, m_path.view());
  // A file an earlier uninstallation left for deletion must survive the next restart.
  m_undo.cancelled.Cancel(m_path.view(), *m_calls);

  constexpr DWORD kAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (exists) {
    // The file it replaces waits beside it until the installation ends.
    FileCallFailure failure;
    m_undo.replaced = ReplacedFile::MoveAside(m_path.view(), kAttributes, false, *m_calls, failure);
    // Ending the run here keeps CREATE_ALWAYS from truncating an old file that could not be moved
    // aside.
    if (!m_undo.replaced) Fail(failure.error, failure.callName);
  }
  // Closed at the end of the write; the thread's last error survives the close.
  const UniqueFileHandle file(CreateFileW(WinText(m_path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          kAttributes, nullptr));
  if (!file) {
    // Read first, because moving the old file back may change the thread's last error.
    const DWORD error = GetLastError();
    // Once the old file is back, the record is dropped so that the rollback does not move it
    // again; if the move fails, the record stays for the rollback.
    if (m_undo.replaced && m_undo.replaced->MoveBackNow(*m_calls)) m_undo.replaced.reset();
    Fail(error, u"CreateFile()");
  }
  // Set before any byte is written, so a partly written file is rolled back too.
  m_created = 1;
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  std::size_t left = byteCount;
  while (left > 0) {
    // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes three full writes of 1, 1 and 0.5 GiB.
    const DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file.Get(), data, piece, &written, nullptr)) Fail(GetLastError(), u"WriteFile()");
    // A successful call that wrote nothing would leave the remaining count unchanged and the loop
    // would never end.
    if (written == 0) Fail(ERROR_WRITE_FAULT, u"WriteFile()");
    data += written;
    left -= written;
  }
}

void WriteFileFromBuffer::Fail(std::uint32_t error, std::u16string_view callName) {
  const WinApiError failure(error, ncstring(callName));
  if (InstallerState::Get().m_interactive) {
    ncstring text(u"Installing file \"");
    text += m_path.view();
    text += u"\" failed.\n";
    text += failure.Description();
    m_prompt(kMbIconError, text);
  }
  EndRunWithError(ncstring(u"Installing file failed: ") + failure.Description(), exit_code::kFileNotWritten);
}

}  // namespace kesto
