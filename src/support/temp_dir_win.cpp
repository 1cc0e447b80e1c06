/*
 * Makes a new directory by trying three base folders in order and, in each, random names until one
 * is free. CreateTempDir drives the work through a TempDirCalls object, whose default methods make
 * the real system calls. A WException raised in a stage is caught there, turned into a line of
 * text and followed by the next stage, so the caller sees these failures only when no stage
 * succeeds, joined in one exception.
 */
#include "support/temp_dir_win.h"

#include "support/dll_loader_win.h"


#include <random>

#include "support/datavect.h"
#include "support/exceptions.h"
#include "support/file_names.h"
#include "support/handle_win.h"
#include "support/path_forms.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

constexpr int kAttemptsPerStage = 7;

// Overrides nothing: the base class already makes the real calls, and this gives System() a
// concrete object to share.
class SystemTempDirCalls final : public TempDirCalls {};

}  // namespace

ncstring TempDirCalls::TempDirectory() const { return GetTempPathOrThrow(); }

ncstring TempDirCalls::UserProfileDirectory() const {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw WinApiError(GetLastError(), u"OpenProcessToken()");
  }
  // Takes over the token so that it is closed on the later exits too, the throws included.
  const ZARoz::CHandle tokenHolder(token);
  // From the system directory at run time: the program imports no library that is not a known one.
  auto& getProfileDirectory = ZARoz::DelayLoadUserenvDll::Get().dll.GetUserProfileDirectoryW;
  DWORD size = 0;
  // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER after
  // storing the needed size. Success or another error means there is no size to rely on.
  if (getProfileDirectory(token, nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    const DWORD error = GetLastError();
    throw WinApiError(error != 0 ? error : ERROR_FUNCTION_FAILED, u"GetUserProfileDirectoryW(first)");
  }
  datavect<wchar_t> buffer(size);
  if (!getProfileDirectory(token, buffer.data(), &size)) {
    throw WinApiError(GetLastError(), u"GetUserProfileDirectoryW(second)");
  }
  // The size returned counts the terminator.
  return ncstring(FromWinText(buffer.data(), size > 0 ? size - 1 : 0));
}

ncstring TempDirCalls::WindowsDirectory() const {
  UINT size = MAX_PATH;
  for (;;) {
    datavect<wchar_t> buffer(size + 1);
    const UINT length = GetWindowsDirectoryW(buffer.data(), size);
    if (length == 0) throw WinApiError(GetLastError(), u"GetWindowsDirectory()");
    if (length < size) return ncstring(FromWinText(buffer.data(), length));
    // A length that did not fit is at least the current size, so the buffer grows on each round
    // and the loop moves forward.
    size = length + 1;
  }
}

DWORD TempDirCalls::MakeDirectory(const ncstring& path, SECURITY_ATTRIBUTES* security) const {
  if (CreateDirectoryW(WinText(path), security)) return 0;
  // Zero would read as success to the caller, so a failure without an error code gets a
  // substitute.
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_FUNCTION_FAILED;
}

std::uint32_t TempDirCalls::Seed() const {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now.dwLowDateTime;
}

const TempDirCalls& TempDirCalls::System() {
  static const SystemTempDirCalls calls;
  return calls;
}

ncstring CreateTempDir(SECURITY_ATTRIBUTES* security, std::u16string_view prefix, const TempDirCalls& calls) {
  // One generator serves the three stages, so a later stage goes on with the sequence instead of
  // repeating the names already tried.
  std::mt19937 generator(calls.Seed());
  ncstring collected;
  auto record = [&collected](const char16_t* stage, const WException& failure) {
    if (!collected.empty()) collected += u"\r\n";
    collected += stage;
    collected += u": ";
    collected += failure.Description();
  };

  struct Stage {
    const char16_t* name;
    ncstring (TempDirCalls::*base)() const;
  };
  static constexpr Stage kStages[] = {
      {u"TryTempDir", &TempDirCalls::TempDirectory},
      {u"TryUserDir", &TempDirCalls::UserProfileDirectory},
      {u"TryWinDir", &TempDirCalls::WindowsDirectory},
  };
  for (const Stage& stage : kStages) {
    try {
      const ncstring base = (calls.*stage.base)();
      for (int attempt = 1;; ++attempt) {
        const ncstring path = JoinPath(base.view(), TempDirName(prefix, static_cast<std::uint32_t>(generator())).view());
        // Creating the directory is itself the test for a free name. A separate check beforehand
        // would let another process take the name in between.
        const DWORD error = calls.MakeDirectory(path, security);
        if (error == 0) return path;
        // Attempts 1 to 6 go on to a new name when the name is taken; the seventh throws. Another
        // error, such as access denied, ends the stage at once. The throw is caught by this
        // stage's own handler below.
        if (error == ERROR_ALREADY_EXISTS && attempt < kAttemptsPerStage) continue;
        throw WinApiError(error, u"CreateDirectory(\"" + path + u"\")");
      }
    } catch (const WException& failure) {
      record(stage.name, failure);
    }
  }
  ncstring text(u"Could not create temporary directory");
  if (!collected.empty()) {
    text += u":\r\n";
    text += collected;
  }
  throw WStrException(std::move(text));
}

}  // namespace kesto
