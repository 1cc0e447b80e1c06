#include "payload/write_files_from_lzma_stream_win.h"

#include <algorithm>

#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "operations/run_ending.h"
#include "operations/uninstall_journal.h"
#include "payload/resource_bytes_win.h"
#include "support/exceptions.h"
#include "support/last_error_keeper_win.h"
#include "support/out_stream.h"
#include "support/seam_ref.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"
#include "support/windows_version_win.h"
#include "support/wow64_redirection_win.h"

namespace kesto {

bool ExtractedFileCalls::IsWindows64Bit() const { return kesto::IsWindows64Bit(); }

WindowsVersionNumbers ExtractedFileCalls::RunningVersion() const {
  const WindowsVersion version = GetRealWindowsVersion();
  return WindowsVersionNumbers{version.major, version.minor, version.build};
}

ncstring ExtractedFileCalls::SystemDirectory() const { return kesto::SystemDirectory(); }

ncstring ExtractedFileCalls::SystemWow64Directory() const { return kesto::SystemWow64Directory(); }

DWORD ExtractedFileCalls::FileAttributes(LPCWSTR path) const { return GetFileAttributesW(path); }

HANDLE ExtractedFileCalls::CreateTargetFile(LPCWSTR path) const {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE ExtractedFileCalls::CreateNewTargetFile(LPCWSTR path) const {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL ExtractedFileCalls::WriteToFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) const {
  return WriteFile(file, bytes, count, written, nullptr);
}

BOOL ExtractedFileCalls::CloseFileHandle(HANDLE file) const { return CloseHandle(file); }

const ExtractedFileCalls& ExtractedFileCalls::System() {
  static const ExtractedFileCalls calls;
  return calls;
}

std::shared_ptr<const ExtractedFileCalls> ExtractedFileCalls::Shared() {
  return ProcessWideSeam(System());
}

WriteFilesFromLzmaStream::WriteFilesFromLzmaStream(MessagePrompt prompt,
                                                   std::shared_ptr<const ExtractedFileCalls> calls, HMODULE module,
                                                   PayloadMemory& memory)
    : m_prompt(std::move(prompt)), m_calls(std::move(calls)), m_module(module), m_extractor(memory) {}

WriteFilesFromLzmaStream::~WriteFilesFromLzmaStream() {
  CloseFile();
  try {
    if (RollbackWanted()) RollbackFiles();
  } catch (...) {
    // Rollback runs while an exception unwinds: nothing may leave it.
  }
}

void WriteFilesFromLzmaStream::Run(unsigned resourceId, std::u16string_view baseDirectory, std::uint32_t classMask) {
  const InstallerState& state = InstallerState::Get();
  try {
    m_context.extract = state.m_extract;
    m_context.target = state.m_target;
    m_context.flatPrefix = state.m_flatPrefix;
    m_context.windows64Bit = m_calls->IsWindows64Bit();
    m_context.runningVersion = m_calls->RunningVersion();
    m_baseDirectory = baseDirectory;
    m_request = ExtractionRequest{classMask};
    m_extractor.Run(LoadResourceBytes(m_module, resourceId, L"BINARY"), classMask,
                    state.m_extract == ExtractMode::kFlat, *this);
  } catch (const WException&) {
    RollbackFiles();
    throw;
  }
}

void WriteFilesFromLzmaStream::Commit() {
  OperationWithRollback::Commit();
  for (PathChanges& changes : m_changes) changes.undo.Keep(*m_calls);
}

void WriteFilesFromLzmaStream::RollbackFiles() noexcept {
  CloseFile();
  while (!m_changes.empty()) {
    PathChanges& changes = m_changes.back();
    changes.undo.RollBack(changes.path.view(), changes.created, changes.redirectionOff, *m_calls);
    m_changes.pop_back();
  }
  m_createdFiles.clear();
}

namespace {

template <class Vector>
void ReserveOneMore(Vector& records) {
  if (records.size() < records.capacity()) return;
  records.reserve(records.size() < 16 ? 16 : records.size() * 2);
}

}  // namespace

ResolvedTargetDir WriteFilesFromLzmaStream::ResolveDirectory(TargetDirToken token) {
  // A 32-bit installer on 64-bit Windows sees SysWOW64 as its system directory; a file for the
  // native one needs the redirection switched off while it is created.
  const bool windows64Bit = m_context.windows64Bit;
  if (token == TargetDirToken::kSysWow64) {
    return {windows64Bit ? m_calls->SystemWow64Directory() : m_calls->SystemDirectory(), false};
  }
  return {m_calls->SystemDirectory(), windows64Bit};
}

bool WriteFilesFromLzmaStream::BeginFile(const FileGroupAttributes& group, const ExtractionRequest& request) {
  if (!FileSelected(group, request, m_context)) return false;
  // A file boundary: nothing of this file is written yet.
  if (m_progress != nullptr) m_progress->Checkpoint();
  if (!group.m_hasFileName) ThrowFileHasNoName();
  ncstring path = TargetPath(group, m_baseDirectory.view(), m_createdFiles.size(), m_context);

  // Room for the records first: once something has changed, remembering it cannot fail. (Grown
  // by doubling: reserving one more each time would move every record for each file.)
  ReserveOneMore(m_changes);
  ReserveOneMore(m_createdFiles);
  ncstring createdEntry(path);
  PathChanges changes;
  changes.path = path;

  HANDLE file = INVALID_HANDLE_VALUE;
  FileCallFailure failure;
  {
    ZARoz::Wow64RedirectionOff redirection(group.m_disableWow64Redirection, *m_calls);
    changes.redirectionOff = redirection.Off();
    const bool reports = ReportsAndJournals(m_context.extract, request);
    const bool journals = reports && (group.m_fileOptions & kOptionNoJournal) == 0;
    // The uninstall journal cannot name such a file: it is refused below, and never created.
    const bool refused = journals && group.m_disableWow64Redirection;
    // A new file is created at once: one look-up of the name instead of two (a large directory
    // makes every look-up of a name that is not there a search). It is recorded before anything
    // else can fail, so that a failure removes it again.
    bool exists = false;
    if (!refused) file = m_calls->CreateNewTargetFile(WinText(path));
    const bool createdNew = file != INVALID_HANDLE_VALUE;
    if (createdNew) {
      changes.created = true;
      m_createdFiles.push_back(std::move(createdEntry));
      m_changes.push_back(std::move(changes));
      m_file = file;
      m_currentPath = path;
    } else {
      exists = m_calls->FileAttributes(WinText(path)) != INVALID_FILE_ATTRIBUTES;
    }
    PathChanges& record = createdNew ? m_changes.back() : changes;
    if (reports) {
      OutStream& out = StdOut();
      // One write for the line (a line per file: each write is a system call).
      ncstring line(u"Extracting file \"");
      line += path;
      line += u"\"\n";
      out.Write(line.view());
      if (exists) {
        if ((group.m_fileOptions & kOptionKeepExisting) != 0) {
          out.Write(u"Skipping file \"");
          out.Write(path.view());
          out.WriteLine(u"\" - file already exists.");
          return false;
        }
        HandleExistingFile(path.view(), m_prompt);
      }
      if (refused) {
        // A fixed report text that logs match: the function it names is part of the text.
        throw InstallError(
            u"WriteFilesFromLzmaStream::ProcessData() - uninstaller doesn't support disabling Wow64 redirection", 0);
      }
      if (journals) AppendToJournal(journal::kDelFile, path.view());
      // A file an earlier uninstallation left for deletion must survive the next restart.
      record.undo.cancelled.Cancel(path.view(), *m_calls, &m_pendingRenames);
    }
    if (createdNew) return true;
    // The file it replaces waits beside it until the installation ends.
    if (exists) {
      changes.undo.replaced =
          ReplacedFile::MoveAside(path.view(), FILE_ATTRIBUTE_NORMAL, changes.redirectionOff, *m_calls, failure);
    }
    if (!exists || changes.undo.replaced) {
      file = m_calls->CreateTargetFile(WinText(path));
      if (file == INVALID_HANDLE_VALUE) {
        failure = FileCallFailure{GetLastError(), u"CreateFile()"};
        if (changes.undo.replaced && changes.undo.replaced->MoveBackNow(*m_calls)) changes.undo.replaced.reset();
      } else {
        changes.created = true;
        m_createdFiles.push_back(std::move(createdEntry));
      }
    }
    m_changes.push_back(std::move(changes));
  }
  if (file == INVALID_HANDLE_VALUE) FailFile(failure.error, failure.callName, true, path.view());
  m_file = file;
  m_currentPath = std::move(path);
  return true;
}

void WriteFilesFromLzmaStream::WriteFileData(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x40000000u));
    DWORD written = 0;
    if (!m_calls->WriteToFile(m_file, bytes.data(), piece, &written)) {
      FailFile(GetLastError(), u"WriteFile()", false, m_currentPath.view());
    }
    // A call that reports success without writing anything would repeat forever.
    if (written == 0) FailFile(ERROR_WRITE_FAULT, u"WriteFile()", false, m_currentPath.view());
    bytes = bytes.subspan(std::min<std::size_t>(written, piece));
  }
  // Within a large file too: a piece is at most one decoded chunk.
  if (m_progress != nullptr) m_progress->Advance(m_extractor.DecodedBytes(), m_extractor.StatedSize());
}

void WriteFilesFromLzmaStream::CloseFile() noexcept {
  if (m_file == INVALID_HANDLE_VALUE) return;
  LastErrorKeeper keep;
  // A failed close leaves the handle as it is.
  if (m_calls->CloseFileHandle(m_file)) m_file = INVALID_HANDLE_VALUE;
}

void WriteFilesFromLzmaStream::FailFile(DWORD error, std::u16string_view callName, bool creating,
                                        std::u16string_view path) {
  const WinApiError failure(error, ncstring(callName));
  if (!m_request.IsBulk()) {
    ncstring text(creating ? u"Error creating target installation file \"" : u"Error writing to target installation file \"");
    text += path;
    text += u"\" - ";
    text += failure.Description();
    throw InstallError(std::move(text), 0);
  }
  if (InstallerState::Get().m_interactive) {
    ncstring text(u"Extracting file \"");
    text += path;
    text += u"\" failed.\n";
    text += failure.Description();
    m_prompt(kMbIconError, text.view());
  }
  EndRunWithError(ncstring(u"Extracting file failed: ") + failure.Description(), exit_code::kFileNotWritten);
}

}  // namespace kesto
