/*
 * Runs CheckWindowsVersion against a fake kernel and checks how a version is treated. One that
 * passes stays silent; a failing one aborts the unattended run, is reduced to a warning by force,
 * or is put to the user as a question in interactive mode. Messages are captured from redirected
 * standard output, exit codes from SilentExit, and questions from a prompt callback that records
 * its arguments.
 */
#include "driver/windows_prerequisites.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/fake_version_source.h"
#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

using testing::FakeKernel;
using testing::V;

struct CheckCase {
  const char* name;
  WindowsVersion real;
  std::u16string_view failure;  // the printed message, or empty when the version passes
};

const std::u16string_view kVista = u"This Halvern software version requires Windows Vista, Windows Server 2008, or newer";
const std::u16string_view kCrypto = u"Cryptography does not work well in this Windows 10 version";
const std::u16string_view kVistaQuestion =
    u"Unsupported Windows version detected.\nThis Halvern software version requires Windows Vista, Windows Server "
    u"2008, or newer.\nInstall anyway?";
const std::u16string_view kCryptoQuestion =
    u"Unsupported Windows 10 version detected.\nThis is an older Windows 10 in which cryptography does not work "
    u"well.\nWe recommend updating to a newer Windows version.\nInstall anyway?";

class CheckWindowsVersionTable : public testing::InstallerStateTest, public ::testing::WithParamInterface<CheckCase> {};

// The modes run in sequence on one State(), so each block depends on the flags left by the one
// before.
TEST_P(CheckWindowsVersionTable, UnattendedForcedAndAsked) {
  const CheckCase& c = GetParam();
  FakeKernel kernel;
  kernel.real = c.real;
  std::vector<std::pair<std::uint32_t, ncstring>> asked;
  // Captured by reference, so a later change of the variable alters what the prompt answers.
  int answer = kIdNo;
  const MessagePrompt prompt = [&](std::uint32_t flags, std::u16string_view text) {
    asked.emplace_back(flags, ncstring(text));
    return answer;
  };
  const auto run = [&](ncstring& output) -> std::uint32_t {
    StringOutStream out;
    // Declared after out, so it is destroyed first and the stream outlives the redirection.
    StdOutRedirect redirect(out);
    std::uint32_t code = 0;
    try {
      CheckWindowsVersion(kernel, prompt);
    } catch (const SilentExit& exit) {
      code = exit.exitCode;
    }
    output = out.Text();
    return code;
  };

  ncstring output;
  if (c.failure.empty()) {
    // Interactive mode is on so that a wrongly raised question would land in asked.
    State().m_interactive = true;
    EXPECT_EQ(run(output), 0u);
    EXPECT_EQ(output, u"");
    EXPECT_TRUE(asked.empty());
    return;
  }
  // This test has set no mode flag yet: the failure ends the run with code 130.
  EXPECT_EQ(run(output), 130u);
  EXPECT_EQ(output, ncstring(u"ERROR: ") + c.failure +
                        u"\nNote: Use the -force parameter to continue despite failure\nAborting...\n\n");

  State().m_force = true;
  EXPECT_EQ(run(output), 0u);
  EXPECT_EQ(output, ncstring(u"Warning: ") + c.failure + u"\n");
  EXPECT_TRUE(asked.empty());

  // Force has to go, because it lets the run continue without asking.
  State().m_force = false;
  State().m_interactive = true;
  answer = kIdYes;
  EXPECT_EQ(run(output), 0u);
  EXPECT_EQ(output, ncstring(u"Warning: ") + c.failure + u"\n");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, kMbYesNo | kMbIconWarning | kMbDefButton2);
  EXPECT_EQ(asked[0].second, c.failure == kVista ? kVistaQuestion : kCryptoQuestion);
}

INSTANTIATE_TEST_SUITE_P(Versions, CheckWindowsVersionTable,
                         ::testing::ValuesIn(std::vector<CheckCase>{
                             {"WindowsXp", V(5, 1, 3, 2600), kVista},
                             {"Server2003", V(5, 2, 2, 3790), kVista},
                             {"Vista", V(6, 0, 0, 6000), u""},
                             {"Windows7", V(6, 1, 1, 7601), u""},
                             {"Windows10Build10586", V(10, 0, 0, 10586), kCrypto},
                             {"Windows10Build14392", V(10, 0, 0, 14392), kCrypto},
                             {"Windows10Build14393", V(10, 0, 0, 14393), u""},
                             {"Windows11", V(10, 0, 0, 22000), u""},
                         }),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
