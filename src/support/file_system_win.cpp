/*
 * Answers questions about paths by asking Windows, and compares names without regard to case.
 * Paths arrive as views, which need not be null-terminated, so they are copied into strings before
 * a system call. A comparison is cut into pieces that fit an int, and each piece goes to
 * CompareStringOrdinal or, failing that, to ntdll in smaller pieces. Functions that may be absent
 * are looked up once and kept.
 */
#include "support/file_system_win.h"

#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/last_error_keeper_win.h"
#include "support/path_forms.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace ZARoz {

namespace {

// The error of a failed GetFullPathNameW: some systems fail an empty name without setting one, and
// a failure must never read as success.
DWORD FullPathError() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_INVALID_NAME;
}

}  // namespace

CPathMakeAbs::CPathMakeAbs(ncstring& absolute, std::u16string_view path) {
  const ncstring input(path);
  const wchar_t* text = kesto::WinText(input);
  // A size of 0 asks for the room needed, counted with the terminating null.
  DWORD size = GetFullPathNameW(text, 0, nullptr, nullptr);
  if (size == 0) {
    Fail<FileException>(FullPathError(), u"GetFullPathNameW()");
    // Fail only records the error in this class, so the constructor has to leave by itself.
    return;
  }
  for (;;) {
    kesto::datavect<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(text, size, buffer.data(), nullptr);
    if (length == 0) {
      Fail<FileException>(FullPathError(), u"GetFullPathNameW()");
      return;
    }
    // Success returns the length without the null, a short buffer the size with it: "C:\a" needs 5
    // and then returns 4. A value not below size means the result grew between the calls, for
    // instance through a changed current directory, so the loop retries with the new size.
    if (length < size) {
      absolute.assign(kesto::FromWinText(buffer.data(), length));
      return;
    }
    size = length;
  }
}

}  // namespace ZARoz

namespace kesto {
namespace {

// One below the largest int, so a piece length survives the cast to int without turning negative;
// -1 would mean null-terminated.
constexpr std::size_t kOrdinalPiece = 2147483646;
// Counted strings hold their length in bytes in a USHORT: 32767 characters make 65534 bytes, and
// one more would overflow to 0.
constexpr int kRtlPiece = 32767;

// Passed to ntdll as raw memory, so the order and types of the fields must match the system's
// UNICODE_STRING.
struct UnicodeString {
  USHORT Length;
  USHORT MaximumLength;
  const char16_t* Buffer;
};

using CompareStringOrdinalFn = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);

CompareStringOrdinalFn CompareStringOrdinalFunction() {
  // Looked up on the first call only; a null result is kept as well and sends comparisons to
  // ntdll.
  static const CompareStringOrdinalFn function =
      ZARoz::TryLookUp<ZARoz::DelayLoadKernel32Dll>(&ZARoz::Kernel32Dll::CompareStringOrdinal);
  return function;
}

std::size_t TerminatedLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

const NtDllFunctions& NtDllFunctions::Get() {
  static const NtDllFunctions functions = [] {
    NtDllFunctions f;
    using ZARoz::NtdllDll;
    // Casts each found address to the type of its slot. A slot can be null, so callers test it
    // before use.
    auto find = [](auto& slot, ZARoz::DllEntry NtdllDll::*entry) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          ZARoz::TryLookUp<ZARoz::DelayLoadNtdllDll>(entry));
    };
    find(f.NtQueryObject, &NtdllDll::NtQueryObject);
    find(f.NtSetInformationFile, &NtdllDll::NtSetInformationFile);
    find(f.RtlCompareUnicodeString, &NtdllDll::RtlCompareUnicodeString);
    return f;
  }();
  return functions;
}

bool FileExists(std::u16string_view path) {
  const ncstring text(path);
  return GetFileAttributesW(WinText(text)) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainDirectory(std::u16string_view path) {
  const ncstring text(path);
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a directory. Asking for attributes only, with
  // all sharing allowed, keeps the open from getting in the way of other users of the directory.
  const UniqueFileHandle opened(CreateFileW(WinText(text), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
  if (!opened) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(opened.Get(), &information)) return false;
  const DWORD nameAttributes = GetFileAttributesW(WinText(text));
  if (nameAttributes == INVALID_FILE_ATTRIBUTES) return false;
  // Merging both sets lets either source reveal a link: 0x10 from the handle and 0x410 from the
  // name give 0x410, which has the reparse bit, so the answer is false.
  const DWORD attributes = information.dwFileAttributes | nameAttributes;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsDirectory(std::u16string_view path) {
  const ncstring text(path);
  const DWORD attributes = GetFileAttributesW(WinText(text));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryEmpty(std::u16string_view path) {
  if (!IsDirectory(path)) throw WStrException(u"The provided path is not a directory.");
  const ncstring pattern = JoinPath(path, u"*");
  WIN32_FIND_DATAW entry{};
  const UniqueFindHandle search(FindFirstFileW(WinText(pattern), &entry));
  if (!search) throw WinApiError(GetLastError(), u"FindFirstFile()");
  bool empty = true;
  // FindFirstFileW has already delivered the first entry, so it is examined before the next one is
  // fetched.
  do {
    const std::u16string_view name = FromWinText(entry.cFileName);
    if (name != u"." && name != u"..") {
      empty = false;
      break;
    }
  } while (FindNextFileW(search.Get(), &entry));
  return empty;
}

bool IsDirectoryEmptyNoThrow(std::u16string_view path) {
  // Exceptions outside the WException family, such as std::bad_alloc, still reach the caller.
  try {
    return IsDirectoryEmpty(path);
  } catch (const WException&) {
    return true;
  }
}

int CompareOrdinalPieceIgnoreCase(const char16_t* a, int lengthA, const char16_t* b, int lengthB,
                                  bool useCompareStringOrdinal) {
  if (a == nullptr || b == nullptr || lengthA < -1 || lengthB < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (useCompareStringOrdinal) {
    if (CompareStringOrdinalFn compare = CompareStringOrdinalFunction()) {
      const int result = compare(WinText(a), lengthA, WinText(b), lengthB, TRUE);
      // Zero is a failure and not an order, so the ntdll comparison below then decides.
      if (result != 0) return result;
    }
  }
  const auto rtlCompare = NtDllFunctions::Get().RtlCompareUnicodeString;
  KESTO_ENSURE(rtlCompare != nullptr);
  const std::size_t sizeA = lengthA == -1 ? TerminatedLength(a) : static_cast<std::size_t>(lengthA);
  const std::size_t sizeB = lengthB == -1 ? TerminatedLength(b) : static_cast<std::size_t>(lengthB);
  const std::size_t common = sizeA < sizeB ? sizeA : sizeB;
  // Only the shared length is compared here. With 40000 characters on both sides the pieces are
  // 32767 and 7233, and the first difference settles the order.
  for (std::size_t at = 0; at < common; at += kRtlPiece) {
    const std::size_t piece = common - at < static_cast<std::size_t>(kRtlPiece) ? common - at : kRtlPiece;
    const UnicodeString x{static_cast<USHORT>(piece * 2), static_cast<USHORT>(piece * 2), a + at};
    const UnicodeString y{static_cast<USHORT>(piece * 2), static_cast<USHORT>(piece * 2), b + at};
    const LONG order = rtlCompare(&x, &y, TRUE);
    if (order < 0) return CSTR_LESS_THAN;
    if (order > 0) return CSTR_GREATER_THAN;
  }
  // The shared part is equal, so the shorter string comes first: "AB" against "abc" matches over 2
  // characters and is then less, as 2 < 3.
  if (sizeA == sizeB) return CSTR_EQUAL;
  return sizeA < sizeB ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int CompareOrdinalIgnoreCase(const char16_t* a, std::size_t lengthA, const char16_t* b, std::size_t lengthB) {
  static const char16_t kEmpty[1] = {};
  std::size_t at = 0;
  for (;;) {
    // A side that is used up contributes an empty piece, so a longer string still compares as
    // greater. Equal strings end in a round where both pieces are empty, which for short ones is
    // the second.
    const std::size_t pieceA = at < lengthA ? (lengthA - at < kOrdinalPiece ? lengthA - at : kOrdinalPiece) : 0;
    const std::size_t pieceB = at < lengthB ? (lengthB - at < kOrdinalPiece ? lengthB - at : kOrdinalPiece) : 0;
    // An empty view may carry a null pointer, which the piece comparison refuses; kEmpty stands in
    // for it.
    const int result = CompareOrdinalPieceIgnoreCase(pieceA ? a + at : kEmpty, static_cast<int>(pieceA),
                                                     pieceB ? b + at : kEmpty, static_cast<int>(pieceB));
    if (result != CSTR_EQUAL) return result == CSTR_LESS_THAN ? -1 : 1;
    if (pieceA == 0 && pieceB == 0) return 0;
    at += kOrdinalPiece;
  }
}

int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return CompareOrdinalIgnoreCase(a.data(), a.size(), b.data(), b.size());
}

}  // namespace kesto
