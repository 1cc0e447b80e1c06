// The real KestoInstaller.exe started as a child: its whole output and its exact exit code.
#include <gtest/gtest.h>

#include "common/child_process_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RunChild;

const std::string kBanner =
    "Installer for Halvern Kesto-9.67-69 - Copyright (C) 2011-2026 Halvern. All rights reserved.\r\n";

TEST(Installer, StopsAtTheFirstStepThisBuildLacks) {
  const auto result = RunChild(QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")) + L" -acceptEULA", 60000);
  ASSERT_TRUE(result.started);
  // Standard input stays open and nobody presses a key: without a debugger the installer does not wait.
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 150u);
  EXPECT_EQ(result.output, kBanner +
                               "\r\nERROR: Exception caught: This build of the installer cannot continue: the Windows "
                               "version report (first step of the run) is not available yet.\r\n");
  EXPECT_EQ(result.output.find("Press any key"), std::string::npos);
}

}  // namespace
}  // namespace kesto
