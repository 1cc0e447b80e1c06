#include <windows.h>

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "support/error_text.h"

namespace kesto {
namespace {

TEST(SystemErrorText, ComesFromTheSystemAndIsOneLine) {
  const auto text = GetSystemErrorText(kErrorKindWindows, ERROR_ACCESS_DENIED);
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->empty());
  EXPECT_EQ(text->find(u'\n'), ncstring::npos);
  EXPECT_FALSE(text->ends_with(u' '));
  EXPECT_EQ(DescribeError(kErrorKindWindows, ERROR_ACCESS_DENIED), *text);
  // An HRESULT from a Windows error is described by that error.
  EXPECT_EQ(DescribeErrorWithCode(kErrorKindCom, 0x80070005, u""), u"COM error 0x80070005: " + *text);
}

TEST(SystemErrorText, KeepsTheCallersLastError) {
  SetLastError(1234);
  (void)GetSystemErrorText(kErrorKindWindows, 2);
  (void)GetSystemErrorText(kErrorKindStatus, 0xC0000022);
  (void)GetSystemErrorText(kErrorKindWindows, 0x7FFFFFF);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(SystemErrorText, StatusCodes) {
  // Access denied: ntdll's own text or the Windows error it maps to.
  EXPECT_TRUE(GetSystemErrorText(kErrorKindStatus, 0xC0000022).has_value());
  // A status nobody knows: no system text, no table row, the generic text.
  EXPECT_FALSE(GetSystemErrorText(kErrorKindStatus, 0xE0001234).has_value());
  EXPECT_EQ(DescribeError(kErrorKindStatus, 0xE0001234), u"Windows status 0xE0001234.");
  // Codes wider than 32 bits have no system text.
  EXPECT_FALSE(GetSystemErrorText(kErrorKindWindows, 0x100000005ull).has_value());
}

TEST(SystemErrorText, WhatConvertsToTheAnsiCodePage) {
  const WinApiError error(ERROR_FILE_NOT_FOUND, u"CreateFileW()");
  const std::string what = error.what();
  EXPECT_EQ(what.rfind("CreateFileW(): Windows error 2: ", 0), 0u) << what;
  EXPECT_EQ(error.what(), error.what());  // converted once and kept
}

}  // namespace
}  // namespace kesto
