/*
 * Compares two UTF-16 texts with case ignored and returns -1, 0 or +1. ComparePieces cuts both
 * texts at the same offsets and hands each pair to an inner comparison that answers with a CSTR_
 * value; the first unequal pair decides. Inner prefers CompareStringOrdinal and falls back to
 * RtlInner, which cuts its pair again to fit UNICODE_STRING.
 */
#include "support/ordinal_compare.h"

#include <windows.h>
#include <winternl.h>

#include "support/ordinal_compare_win.h"

namespace kesto {
namespace {

using CompareStringOrdinalFn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);
using RtlCompareUnicodeStringFn = LONG(NTAPI*)(const UNICODE_STRING*, const UNICODE_STRING*, BOOLEAN);

// CompareStringOrdinal takes int lengths; longer texts are compared piece by piece.
constexpr std::size_t kOrdinalPiece = 2147483646;
// UNICODE_STRING lengths are 16-bit byte counts.
constexpr std::size_t kRtlPiece = 32767;

CompareStringOrdinalFn CompareStringOrdinalEntry() {
  // Looked up once, on the first call, and kept; null when kernel32 does not export the function,
  // which Inner tests for.
  static const auto entry = reinterpret_cast<CompareStringOrdinalFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal")));
  return entry;
}

RtlCompareUnicodeStringFn RtlCompareUnicodeStringEntry() {
  static const auto entry = reinterpret_cast<RtlCompareUnicodeStringFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlCompareUnicodeString")));
  return entry;
}

UNICODE_STRING Piece(std::u16string_view text) {
  UNICODE_STRING s;
  s.Buffer = const_cast<PWSTR>(reinterpret_cast<PCWSTR>(text.data()));
  // The byte count fits 16 bits only up to kRtlPiece units: 32767 * 2 = 65534.
  s.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  s.MaximumLength = s.Length;
  return s;
}

// CSTR_LESS_THAN (1), CSTR_EQUAL (2) or CSTR_GREATER_THAN (3).
int RtlInner(std::u16string_view a, std::u16string_view b) {
  const RtlCompareUnicodeStringFn compare = RtlCompareUnicodeStringEntry();
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t offset = 0; offset < common; offset += kRtlPiece) {
    const std::size_t length = common - offset < kRtlPiece ? common - offset : kRtlPiece;
    const UNICODE_STRING pa = Piece(a.substr(offset, length));
    const UNICODE_STRING pb = Piece(b.substr(offset, length));
    const LONG result = compare ? compare(&pa, &pb, TRUE) : 0;
    if (result < 0) return CSTR_LESS_THAN;
    if (result > 0) return CSTR_GREATER_THAN;
  }
  // The common units all matched, so the shorter text sorts first: "ab" is less than "ABC".
  if (a.size() == b.size()) return CSTR_EQUAL;
  return a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int Inner(std::u16string_view a, std::u16string_view b) {
  if (const CompareStringOrdinalFn compare = CompareStringOrdinalEntry()) {
    const int result = compare(reinterpret_cast<LPCWCH>(a.data()), static_cast<int>(a.size()),
                               reinterpret_cast<LPCWCH>(b.data()), static_cast<int>(b.size()), TRUE);
    // 0 is the call's failure result, not an ordering, so RtlInner decides in that case.
    if (result != 0) return result;
  }
  return RtlInner(a, b);
}

// Relies on the three results being consecutive: 1, 2, 3 become -1, 0, +1.
int ToSign(int cstrResult) { return cstrResult - CSTR_EQUAL; }

template <class InnerFn>
int ComparePieces(std::u16string_view a, std::u16string_view b, InnerFn inner) {
  std::size_t offset = 0;
  do {
    // A text that has already ended supplies an empty piece, as substr throws for an offset past
    // the end; the other text, having units left, then compares greater.
    const std::u16string_view pa = offset < a.size() ? a.substr(offset, kOrdinalPiece) : std::u16string_view();
    const std::u16string_view pb = offset < b.size() ? b.substr(offset, kOrdinalPiece) : std::u16string_view();
    const int result = inner(pa, pb);
    if (result != CSTR_EQUAL) return ToSign(result);
    offset += kOrdinalPiece;
  } while (offset < a.size() || offset < b.size());
  return 0;
}

}  // namespace

int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) { return ComparePieces(a, b, Inner); }

int CompareOrdinalIgnoreCaseRtl(std::u16string_view a, std::u16string_view b) { return ComparePieces(a, b, RtlInner); }

}  // namespace kesto
