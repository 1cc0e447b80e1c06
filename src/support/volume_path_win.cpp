/*
 * Finds the root of the volume a path is on, looking through SUBST drives first. TryGet replaces a
 * substituted drive letter with its target, as reported by QueryMapping, and repeats until the
 * path no longer starts with such a drive; then it asks GetVolumePathNameW. The result ends in a
 * backslash, which TryGetFileSystemFlags relies on when it asks for the volume's flags. The system
 * calls are virtual methods, so another query object can stand in for them. Outputs are set to
 * their results only on success, and the outcome is recorded in the NcErr.
 */
#include "support/volume_path_win.h"

#include <new>

#include "support/datavect.h"
#include "support/nc_err_win.h"
#include "support/win_text_win.h"

namespace kesto {

// The failure places recorded below ("<function>, line <n>") are fixed report texts (see NcErr):
// they do not name places in this file.
namespace {

constexpr DWORD kMappingFirstSize = 261;
constexpr DWORD kMappingLargestSize = 65536;
constexpr DWORD kPathBuffer = 32768;
// With the four characters of "\\?\" in front, a rebuilt path has at most 32767 characters, which
// leaves one for the terminator in 32768.
constexpr std::size_t kLongestTarget = 32763;

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool StartsWithAsciiFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  }
  return true;
}


// The length of the drive designator the path begins with: "X:" (2) or "\\?\X:\" (6), else 0.
std::size_t DriveDesignatorLength(std::u16string_view path) {
  // Also matches a drive-relative path such as "X:file". In the longer form the backslash after
  // the colon is required but not counted, so what follows the designator starts with it.
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') return 2;
  if (path.size() > 6 && path.starts_with(u"\\\\?\\") && IsAsciiLetter(path[4]) && path[5] == u':' && path[6] == u'\\') {
    return 6;
  }
  return 0;
}

// A SUBST target: "\??\" followed by a drive path, a UNC path or a volume name.
bool IsSubstTarget(std::u16string_view target) {
  // An ordinary drive maps to a device name such as "\Device\HarddiskVolume1", which fails here
  // and so ends the search in TryGet.
  if (!target.starts_with(u"\\??\\")) return false;
  const std::u16string_view body = target.substr(4);
  if (body.size() >= 3 && IsAsciiLetter(body[0]) && body[1] == u':' && body[2] == u'\\') return true;
  if (StartsWithAsciiFolded(body, u"UNC\\")) return true;
  // "Volume{" takes 7 characters and the GUID 36, so the closing brace is at index 43 and the
  // backslash at 44.
  return StartsWithAsciiFolded(body, u"Volume{") && body.size() > 44 && body[43] == u'}' && body[44] == u'\\';
}

class SystemQuery final : public VolumePathNameQuery {};

}  // namespace

DWORD VolumePathNameQuery::QueryDosDeviceW(LPCWSTR deviceName, LPWSTR buffer, DWORD size) const {
  // The leading "::" picks the Windows function; without it the method would call itself.
  return ::QueryDosDeviceW(deviceName, buffer, size);
}

DWORD VolumePathNameQuery::GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) const {
  return ::GetFullPathNameW(path, size, buffer, filePart);
}

BOOL VolumePathNameQuery::GetVolumePathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) const {
  return ::GetVolumePathNameW(path, buffer, size);
}

const VolumePathNameQuery& VolumePathNameQuery::System() {
  static const SystemQuery query;
  return query;
}

// Reads what a drive letter stands for. Having no mapping is an ordinary answer that leaves the
// error record alone; only running out of memory fills it.
int VolumePathNameQuery::QueryMapping(char16_t letter, ncstring& target, NcErr& error) const {
  const wchar_t device[3] = {static_cast<wchar_t>(letter), L':', 0};
  DWORD size = kMappingFirstSize;
  try {
    for (;;) {
      datavect<wchar_t> buffer(size);
      // Cleared so that an old ERROR_INSUFFICIENT_BUFFER cannot be taken for this call's reason
      // and cause needless rounds.
      SetLastError(0);
      const DWORD result = QueryDosDeviceW(device, buffer.data(), size);
      if (result != 0) {
        if (result > size) return kNoMapping;
        std::size_t length = 0;
        while (length < result && buffer[length] != 0) ++length;
        // The buffer can hold several strings, each with its terminator, and the first is the
        // current mapping. Reaching the end of the result without a terminator means the data
        // cannot be used.
        if (length == 0 || length >= result) return kNoMapping;
        target.assign(FromWinText(buffer.data(), length));
        return kMapped;
      }
      // Sizes double from 261 to 33408 and then stop at 65536. If that is still too small, the
      // drive counts as unmapped.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size > kMappingLargestSize - 1) return kNoMapping;
      size = size * 2 < kMappingLargestSize ? size * 2 : kMappingLargestSize;
    }
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"VolumePathNameQuery::QueryMapping, line 781");
    return kNoMemory;
  }
}

bool VolumePathNameQuery::TryGet(std::u16string_view path, ncstring& volumePath, NcErr& error) const {
  if (path.data() == nullptr) {
    SetNcErr(error, kErrorKindWindows, ERROR_INVALID_PARAMETER, u"VolumePathNameQuery::TryGet, line 821");
    return false;
  }
  // Names the allocation under way for the handler at the end, which uses a general place when
  // this is null.
  const char16_t* location = nullptr;
  try {
    const ncstring given(path);
    ncstring current = given;
    ncstring fullPath;  // the full path of a drive path, when one was taken
    bool rebuilt = false;
    bool followed[26] = {};
    for (;;) {
      std::size_t d = DriveDesignatorLength(current.view());
      if (d == 0) break;
      const char16_t letter = UpperAscii(current[d == 2 ? 0 : 4]);
      // The designator check has ensured a letter, so the index is 0 to 25. If X: leads to Y: and
      // Y: back to X:, the third round finds X: marked and fails instead of looping for good.
      bool& seen = followed[letter - u'A'];
      if (seen) {
        SetNcErr(error, kErrorKindWindows, ERROR_CANT_RESOLVE_FILENAME, u"VolumePathNameQuery::TryGet, line 847");
        return false;
      }
      ncstring target;
      const int mapping = QueryMapping(letter, target, error);
      if (mapping == kNoMemory) return false;
      // The normal end of the chain: the current path is kept as it stands.
      if (mapping == kNoMapping || !IsSubstTarget(target.view())) break;

      ncstring text;
      if (d == 2) {
        location = u"VolumePathNameQuery::TryGet, line 869";
        datavect<wchar_t> buffer(kPathBuffer + 1);
        location = nullptr;
        // Resolves a drive-relative path against that drive's current directory before the letter
        // is replaced. This can happen only in the first round, as rebuilt paths start with
        // "\\?\". Failure here just stops the following.
        const DWORD length = GetFullPathNameW(WinText(current), kPathBuffer + 1, buffer.data(), nullptr);
        if (length == 0 || length > kPathBuffer) break;
        const std::u16string_view full = FromWinText(buffer.data(), length);
        // The designator is cut off as two characters below, so the full path must still be "X:\"
        // on the same drive.
        if (full.size() < 3 || UpperAscii(full[0]) != letter || full[1] != u':' || full[2] != u'\\') break;
        fullPath = full;
        text = fullPath;
        d = 2;
      } else {
        text = current;
      }

      const std::u16string_view body = target.view().substr(4);
      std::u16string_view remainder = text.view().substr(d);
      // Avoids a doubled backslash. For "X:\a", target body "C:\" leaves "a" and gives "\\?\C:\a";
      // target body "C:\Work" keeps "\a" and gives "\\?\C:\Work\a".
      if (body.ends_with(u'\\') && remainder.starts_with(u'\\')) remainder.remove_prefix(1);
      // The first test keeps the unsigned subtraction in the second from wrapping below zero.
      if (body.size() > kLongestTarget || remainder.size() > kLongestTarget - body.size()) {
        SetNcErr(error, kErrorKindWindows, ERROR_FILENAME_EXCED_RANGE, u"VolumePathNameQuery::TryGet, line 894");
        return false;
      }
      location = u"VolumePathNameQuery::TryGet, line 903";
      ncstring next(u"\\\\?\\");
      next += body;
      next += remainder;
      location = nullptr;
      current = std::move(next);
      rebuilt = true;
      seen = true;
    }

    location = u"VolumePathNameQuery::TryGet, line 918";
    datavect<wchar_t> buffer(kPathBuffer + 1);
    location = nullptr;
    const ncstring& other = fullPath.empty() ? given : fullPath;
    BOOL done = GetVolumePathNameW(WinText(rebuilt ? current : other), buffer.data(), kPathBuffer);
    // If Windows refuses the rebuilt path, the full path, or else the path as given, gets a second
    // try.
    if (!done && rebuilt) done = GetVolumePathNameW(WinText(other), buffer.data(), kPathBuffer);
    if (!done) {
      SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(),
               u"VolumePathNameQuery::TryGet, line 940: GetVolumePathNameW");
      return false;
    }
    // The call reports no length, so it is counted up to the terminator; an empty or unterminated
    // result is refused.
    std::size_t length = 0;
    while (length < kPathBuffer && buffer[length] != 0) ++length;
    if (length == 0 || length == kPathBuffer) {
      SetNcErr(error, kErrorKindWindows, ERROR_INVALID_DATA, u"VolumePathNameQuery::TryGet, line 947: GetVolumePathNameW");
      return false;
    }
    std::u16string_view result = FromWinText(buffer.data(), length);
    // Leaves room for the backslash added below: 32766 characters become 32767 at most.
    if (!result.ends_with(u'\\') && result.size() > kPathBuffer - 2) {
      SetNcErr(error, kErrorKindWindows, ERROR_FILENAME_EXCED_RANGE, u"VolumePathNameQuery::TryGet, line 958");
      return false;
    }
    location = u"VolumePathNameQuery::TryGet, line 967";
    ncstring answer(result);
    if (!answer.ends_with(u'\\')) answer += u'\\';
    location = nullptr;
    volumePath = std::move(answer);
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY,
             location != nullptr ? location : u"VolumePathNameQuery::TryGet, line 903");
    return false;
  }
  SetNcErr(error, kErrorKindWindows, 0, u"VolumePathNameQuery::TryGet, line 972");
  return true;
}

bool TryGetFileSystemFlags(DWORD& flags, std::u16string_view path, NcErr& error, const VolumePathNameQuery& query) {
  flags = 0;
  ncstring volume;
  if (!query.TryGet(path, volume, error)) return false;
  DWORD fileSystemFlags = 0;
  // This call wants a root path with its trailing backslash, as TryGet delivers it. The flags go
  // to a local first, so the caller's value stays 0 on failure.
  if (!GetVolumeInformationW(WinText(volume), nullptr, 0, nullptr, nullptr, &fileSystemFlags, nullptr, 0)) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(), u"TryGetFileSystemFlags, line 998: GetVolumeInformationW");
    return false;
  }
  flags = fileSystemFlags;
  SetNcErr(error, kErrorKindWindows, 0, u"TryGetFileSystemFlags, line 1003");
  return true;
}

}  // namespace kesto
