#pragma once

// File system tests and path helpers: absolute paths, existence, directories, emptiness, and the
// ordinal case-insensitive comparison used to decide whether two paths are the same.

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "support/call_object.h"
#include "support/nc_string.h"
#include "support/ordinal_compare.h"

namespace ZARoz {

// The absolute form of the path (GetFullPathNameW). On failure the output is left as it was and
// the object records "GetFullPathNameW()"; callers test Failed() and go on with their path.
class CPathMakeAbs : public CWinApiBase<false> {
 public:
  CPathMakeAbs(ncstring& absolute, std::u16string_view path);
};

}  // namespace ZARoz

namespace kesto {

// GetFileAttributesW succeeds.
bool FileExists(std::u16string_view path);
// What the path names, opened without following a link (FILE_FLAG_OPEN_REPARSE_POINT), is a
// directory and no link: neither the opened object nor the name carries
// FILE_ATTRIBUTE_REPARSE_POINT (some systems open the target even when asked for the link).
bool IsPlainDirectory(std::u16string_view path);
// The attributes are valid and name a directory.
bool IsDirectory(std::u16string_view path);

// Whether the directory holds nothing but "." and "..". Raises WStrException "The provided path
// is not a directory." or WinApiError "FindFirstFile()".
bool IsDirectoryEmpty(std::u16string_view path);
// The same; true when any WException was raised (a directory that cannot be listed counts as
// empty).
bool IsDirectoryEmptyNoThrow(std::u16string_view path);

// -1, 0 or +1: ordinal comparison with case ignored, in pieces of at most 2147483646 characters.
// The form over string views is declared in support/ordinal_compare.h (portable callers).
int CompareOrdinalIgnoreCase(const char16_t* a, std::size_t lengthA, const char16_t* b, std::size_t lengthB);

// The inner comparison of one piece, with CompareStringOrdinal's result convention (1 less,
// 2 equal, 3 greater; 0 with ERROR_INVALID_PARAMETER for a null string or a length below -1; a
// length of -1 means null-terminated). Through CompareStringOrdinal when the system has it and
// it is asked for, otherwise through RtlCompareUnicodeString over pieces of 32767 characters.
int CompareOrdinalPieceIgnoreCase(const char16_t* a, int lengthA, const char16_t* b, int lengthB,
                                  bool useCompareStringOrdinal = true);

// The functions of "ntdll.dll" the file helpers use, looked up once.
struct NtDllFunctions {
  LONG(NTAPI* NtQueryObject)(HANDLE, ULONG, PVOID, ULONG, PULONG) = nullptr;
  LONG(NTAPI* NtSetInformationFile)(HANDLE, void*, PVOID, ULONG, ULONG) = nullptr;
  LONG(NTAPI* RtlCompareUnicodeString)(const void*, const void*, BOOLEAN) = nullptr;
  static const NtDllFunctions& Get();
};

}  // namespace kesto
