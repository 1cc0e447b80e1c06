#pragma once

// File call objects: open, position, write, flush, and moving a file aside to a free name. The
// throwing ones raise FileException; CFileMove only records its failure.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/call_object.h"
#include "support/handle_win.h"
#include "support/nc_string.h"

namespace ZARoz {

class CFileOpenCommon {
 public:
  enum OpenState : std::uint32_t {
    kNotOpened = 0,
    kCreated = 1,         // the open created the file
    kOpenedExisting = 2,  // an existing file was opened (and kept as it was)
  };
  OpenState GetOpenState() const noexcept { return m_openState; }

 protected:
  OpenState m_openState = kNotOpened;
};

// Opens the file for writing without sharing, creating it when it does not exist; an existing
// file is not truncated. Raises FileException "CreateFileW()".
class CFileOpen : public CHandle, public CFileOpenCommon {
 public:
  explicit CFileOpen(std::u16string_view path);

 protected:
  CFileOpen(const CFileOpen&) = default;
};

// Positions the handle (not closed by this object). Raises FileException "SetFilePointer()".
class CFileSetPtr : public CHandle {
 public:
  CFileSetPtr(HANDLE file, std::int64_t position, DWORD moveMethod);
};

// Writes all bytes to an open file, positioning it first unless the position is 0 from the
// current one. Shares the handle of the CFileOpen. Raises FileException "SetFilePointer()" or
// "WriteFile()" (112 when fewer bytes were written).
class CFileWrite : public CFileOpen {
 public:
  CFileWrite(const CFileOpen& file, const void* data, DWORD byteCount, std::int64_t position = 0,
             DWORD moveMethod = FILE_CURRENT);
};

// FlushFileBuffers on the handle (not closed by this object). Raises FileException
// "FlushBuffers()".
class CFileFlushBuffers : public CHandle {
 public:
  explicit CFileFlushBuffers(HANDLE file);
};

// Moves the file to the first free name of: source + suffix, then source + "." + random
// hexadecimal digits + suffix. On success newPath receives the name; otherwise it is unchanged
// and the object records "MoveFileW()". The generator is seeded with the current time unless a
// seed is given.
class CFileMove : public CWinApiBase<false> {
 public:
  // Candidates tried at most, existing ones included.
  static constexpr std::size_t kAttemptLimit = 100;

  CFileMove(std::u16string_view source, std::u16string_view suffix, ncstring& newPath,
            std::optional<std::uint32_t> seed = std::nullopt);
};

}  // namespace ZARoz
