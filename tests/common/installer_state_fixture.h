#pragma once

#include <gtest/gtest.h>

#include "installer/installer_state.h"

namespace kesto::testing {

// Gives each test the installer state as a fresh process has it, and leaves it that way.
class InstallerStateTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallerState::Get().ResetForTesting(); }
  void TearDown() override { InstallerState::Get().ResetForTesting(); }
  InstallerState& State() { return InstallerState::Get(); }
};

}  // namespace kesto::testing
