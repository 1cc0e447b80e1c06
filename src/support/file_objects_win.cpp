/*
 * Each constructor makes its file call at once. A file is opened first; CFileWrite then copies the
 * open object to share its handle, and positions it through a temporary CFileSetPtr when asked.
 * CFileMove works on names instead, trying candidates until a move succeeds or it gives up.
 */
#include "support/file_objects_win.h"

#include <ctime>
#include <random>

#include "support/file_names.h"
#include "support/file_system_win.h"
#include "support/win_text_win.h"

namespace ZARoz {
CFileOpen::CFileOpen(std::u16string_view path) {
  const ncstring name(path);
  HANDLE file = CreateFileW(WinText(name), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail<FileException>(GetLastError(), u"CreateFileW()");
  // OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS when the file was there and 0 when it was created, so
  // the value must be read before another call changes it.
  m_openState = GetLastError() == 0 ? kCreated : kOpenedExisting;
  SetHandle(file);
}

CFileSetPtr::CFileSetPtr(HANDLE file, std::int64_t position, DWORD moveMethod) : CHandle(file, false) {
  // The 64-bit position travels in two halves: 0x100000002 gives high 1 and low 2.
  LONG high = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  // A low half of 0xFFFFFFFF can also be a valid position, such as 0x1FFFFFFFF. Only the last
  // error tells the two apart, so an old value must not linger.
  SetLastError(0);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, moveMethod);
  if (low == INVALID_SET_FILE_POINTER) {
    const DWORD error = GetLastError();
    if (error != 0) Fail<FileException>(error, u"SetFilePointer()");
  }
}

CFileWrite::CFileWrite(const CFileOpen& file, const void* data, DWORD byteCount, std::int64_t position,
                       DWORD moveMethod)
    : CFileOpen(file) {
  if (moveMethod != FILE_CURRENT || position != 0) {
    try {
      CFileSetPtr positioned(Get(), position, moveMethod);
    } catch (const FileException& failure) {
      // The failure is taken over by this object, keeping its code and call name, and thrown again
      // from here.
      SetError(failure.ErrorCode(), failure.CallName().view());
      throw FileException(*this);
    }
  }
  DWORD written = 0;
  if (!WriteFile(Get(), data, byteCount, &written, nullptr)) Fail<FileException>(GetLastError(), u"WriteFile()");
  if (written != byteCount) Fail<FileException>(ERROR_DISK_FULL, u"WriteFile()");
}

CFileFlushBuffers::CFileFlushBuffers(HANDLE file) : CHandle(file, false) {
  if (!FlushFileBuffers(file)) Fail<FileException>(GetLastError(), u"FlushBuffers()");
}

CFileMove::CFileMove(std::u16string_view source, std::u16string_view suffix, ncstring& newPath,
                     std::optional<std::uint32_t> seed) {
  std::mt19937 generator(seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr)));
  const ncstring from(source);
  for (std::size_t attempt = 0; attempt < kAttemptLimit; ++attempt) {
    const std::uint32_t number = attempt == 0 ? 0 : static_cast<std::uint32_t>(generator());
    ncstring candidate = kesto::MoveCandidateName(source, attempt, number, suffix);
    if (kesto::FileExists(candidate.view())) continue;
    if (MoveFileW(WinText(from), WinText(candidate))) {
      newPath = std::move(candidate);
      return;
    }
    const DWORD error = GetLastError();
    // Another process can take the name between the check and the move. That is retried for
    // attempts 0 to 4; from attempt 5 on it is recorded as the failure.
    if (error == ERROR_ALREADY_EXISTS && attempt < 5) continue;
    SetError(error, u"MoveFileW()");
    return;
  }
  SetError(ERROR_ALREADY_EXISTS, u"MoveFileW()");
}

}  // namespace ZARoz
