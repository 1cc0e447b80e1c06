/*
 * Answers the environment queries of the full-path computation from the running process. One
 * stateless object, shared by the overloads that take no environment, asks GetCurrentDirectoryW
 * and GetFullPathNameW and grows its buffer until the answer fits. TryMakeAbsolutePath bypasses
 * that object: it goes through CPathMakeAbs and turns a failure into an empty optional.
 */
#include "support/full_path_win.h"

#include <windows.h>

#include "support/datavect.h"
#include "support/exceptions.h"
#include "support/file_system_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

class SystemEnvironment final : public FullPathEnvironment {
 public:
  ncstring CurrentDirectory() const override {
    DWORD size = MAX_PATH;
    for (;;) {
      datavect<wchar_t> buffer(size + 1);
      const DWORD length = GetCurrentDirectoryW(size, buffer.data());
      if (length == 0) throw WinApiError(GetLastError(), u"GetCurrentDirectory()");
      // A length below size counts characters without the terminator. A buffer that is too small
      // yields the needed size instead, so an answer of 300 leads to a retry with 301; looping
      // also covers a directory that changes between two calls.
      if (length < size) return ncstring(FromWinText(buffer.data(), length));
      size = length + 1;
    }
  }

  ncstring SystemFullPath(std::u16string_view path) const override {
    // The view need not be null-terminated, so the system gets a terminated copy, which must
    // outlive text.
    const ncstring input(path);
    const wchar_t* text = WinText(input);
    DWORD size = MAX_PATH;
    for (;;) {
      datavect<wchar_t> buffer(size + 1);
      const DWORD length = GetFullPathNameW(text, size, buffer.data(), nullptr);
      if (length == 0) throw WinApiError(GetLastError(), u"GetFullPathName()");
      if (length < size) return ncstring(FromWinText(buffer.data(), length));
      size = length + 1;
    }
  }
};

}  // namespace

const FullPathEnvironment& SystemFullPathEnvironment() {
  static const SystemEnvironment environment;
  return environment;
}

ncstring ComputeFullPath(std::u16string_view path, std::uint32_t options) {
  return ComputeFullPath(path, options, SystemFullPathEnvironment());
}

ncstring FullPath(std::u16string_view path) { return FullPath(path, SystemFullPathEnvironment()); }

std::optional<ncstring> TryMakeAbsolutePath(std::u16string_view path) {
  ncstring absolute;
  if (!ZARoz::CPathMakeAbs(absolute, path).Succeeded()) return std::nullopt;
  return absolute;
}

}  // namespace kesto
