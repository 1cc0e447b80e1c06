// Conversion failures, which the host's UTF-8 conversions can produce on demand (a lone surrogate,
// an invalid byte sequence); Windows code pages replace such characters instead of failing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/installer_state_fixture.h"
#include "driver/entry_handlers.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

TEST(WException, WhatReportsAFailedConversion) {
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  const WStrException e{ncstring(lone, 3)};
  EXPECT_STREQ(e.what(), "[WException: conversion of exception description to ANSI code page failed]");
}

class SilentReporter : public RunReporter {
 public:
  void ShowMessage(std::uint32_t, std::u16string_view) override {}
  void LogFailure(std::uint32_t, std::u16string_view) override {}
};

using HandlerConversion = testing::InstallerStateTest;

TEST_F(HandlerConversion, StdExceptionTextThatCannotBeConverted) {
  StringOutStream out;
  SilentReporter reporter;
  const auto code = RunWithHandlers([] { throw std::runtime_error("bad \xFF byte"); }, out, reporter);
  EXPECT_EQ(code, 150u);
  EXPECT_EQ(out.Text(), u"\nERROR: std::exception caught: [Error converting std::exception message to Unicode]\n");
}

}  // namespace
}  // namespace kesto
