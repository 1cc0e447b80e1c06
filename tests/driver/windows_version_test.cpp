/*
 * Tests how the real Windows version is found, formatted, compared and judged fit for
 * installation, with a fake kernel in place of the system. DetermineRealWindowsVersion gets a
 * reported version that may be false and has to confirm it through Verify questions, with kernel32
 * and the workstation service as further sources for the minor number. VersionAtLeast,
 * VersionExactly and BuildAtLeast put their questions to the same fake. The last table drives
 * CheckWindowsVersion through abort, force and interactive question, collecting its output, exit
 * code and prompts.
 */
#include "driver/windows_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "driver/message_flags.h"
#include "driver/run_exit.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

using version_condition::kEqual;
using version_condition::kGreater;
using version_condition::kGreaterEqual;

// Neither success nor mismatch, so callers can tell a question the kernel could not answer from
// one answered with no.
constexpr std::uint32_t kInvalidParameter = 0xC000000D;

// A kernel that knows the real version and answers version questions the way
// RtlVerifyVersionInfo does: major, minor and service pack are compared as one hierarchical
// version (a later field only when the earlier ones are equal), the build on its own.
class FakeKernel : public VersionSource {
 public:
  // The truth behind the Verify answers; the other version fields are only claims, which may
  // disagree with it.
  WindowsVersion real;
  std::optional<WindowsVersion> reported;  // what RtlGetVersion tells this process
  std::optional<WindowsVersion> kernel32;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> workstation;
  std::uint32_t ubr = 0;
  bool broken = false;              // every question fails
  bool brokenAfterFirst = false;    // only the first question is answered
  bool minorNeverConfirmed = false; // a kernel whose minor tests never succeed
  // Counts the Verify calls; brokenAfterFirst relies on it, and a test uses it to bound the cost
  // of the search.
  int questions = 0;

  std::optional<WindowsVersion> ReportedVersion() override { return reported; }
  std::optional<WindowsVersion> Kernel32Version() override { return kernel32; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() override { return workstation; }
  std::uint32_t UpdateBuildRevision() override { return ubr; }

  std::uint32_t Verify(const VersionQuery& q) override {
    ++questions;
    if (broken || (brokenAfterFirst && questions > 1) || q.typeMask == 0) return kInvalidParameter;
    // next stays true while the fields so far were equal; ok holds the result of the last field
    // compared.
    bool next = true;
    bool ok = true;
    // A field that was not asked for, or that follows a differing one, leaves ok alone. Asking for
    // at least 6.1 on 10.0 compares 10 >= 6, sets ok and clears next, so 0 >= 1 is not evaluated.
    const auto field = [&](std::uint32_t bit, std::uint32_t actual, std::uint32_t wanted, std::uint8_t condition) {
      if (!(q.typeMask & bit) || !next) return;
      ok = Compare(actual, wanted, condition);
      next = actual == wanted;
    };
    field(version_field::kMajor, real.major, q.major, q.majorCondition);
    // Hits only questions about the minor without the major. One that names both, such as exactly
    // 10.0, is still answered truthfully, which is how a minor from kernel32 or the workstation
    // service can be confirmed.
    if (minorNeverConfirmed && (q.typeMask & version_field::kMinor) && !(q.typeMask & version_field::kMajor)) {
      return kStatusRevisionMismatch;
    }
    field(version_field::kMinor, real.minor, q.minor, q.minorCondition);
    field(version_field::kServicePackMajor, real.servicePackMajor, q.servicePackMajor, q.servicePackCondition);
    if (!ok) return kStatusRevisionMismatch;
    // The build is compared even if next is false: asking for at least version 6.1 and build 19046
    // on 10.0.19045 gives a mismatch.
    if ((q.typeMask & version_field::kBuild) && !Compare(real.build, q.build, q.buildCondition)) {
      return kStatusRevisionMismatch;
    }
    return kStatusSuccess;
  }

 private:
  static bool Compare(std::uint32_t actual, std::uint32_t wanted, std::uint8_t condition) {
    switch (condition) {
      case kEqual:
        return actual == wanted;
      case kGreater:
        return actual > wanted;
      case kGreaterEqual:
        return actual >= wanted;
      default:
        // A condition outside these three reads as a mismatch, not as an unanswered question.
        return false;
    }
  }
};

WindowsVersion V(std::uint32_t major, std::uint32_t minor, std::uint32_t sp, std::uint32_t build, std::uint32_t ubr = 0) {
  return WindowsVersion{major, minor, sp, build, ubr};
}

// Both sides are formatted as 64-bit, so the suffix cannot cause a difference and a failure prints
// readable versions.
std::string Text(const WindowsVersion& v) { return ToUtf8ForTest(FormatWindowsVersion(v, true)); }

struct RealVersionCase {
  const char* name;
  // Changes a freshly built kernel, so a row names just the fields that differ from the defaults.
  std::function<void(FakeKernel&)> setup;
  WindowsVersion expected;
};

std::vector<RealVersionCase> RealVersionCases() {
  return {
      {"ReportedVersionConfirmed",
       [](FakeKernel& k) {
         k.real = V(10, 0, 0, 19045);
         k.reported = k.real;
         k.ubr = 3803;
       },
       V(10, 0, 0, 19045, 3803)},
      {"CompatibilityModeReportsWindows8",
       [](FakeKernel& k) {
         // The reported 6.2.9200 is false here; the result must come from the questions, and the
         // revision is then added to the build found.
         k.real = V(10, 0, 0, 22631);
         k.reported = V(6, 2, 0, 9200);
         k.ubr = 2861;
       },
       V(10, 0, 0, 22631, 2861)},
      {"CompatibilityModeOnWindows7",
       [](FakeKernel& k) {
         k.real = V(6, 1, 1, 7601);
         k.reported = V(6, 0, 2, 6002);
         k.ubr = 99;  // not read below Windows 10
       },
       V(6, 1, 1, 7601)},
      {"OldMajorFoundDownwards",
       [](FakeKernel& k) {
         k.real = V(5, 2, 2, 3790);
         k.reported = V(5, 1, 3, 2600);
       },
       V(5, 2, 2, 3790)},
      {"HighestBuild",
       [](FakeKernel& k) {
         // Major and minor both lie above the report, and the build is the largest 32-bit value,
         // so an upper search limit computed as build + 1 would wrap to 0.
         k.real = V(11, 3, 0, 0xFFFFFFFF);
         k.reported = V(10, 0, 0, 1);
       },
       V(11, 3, 0, 0xFFFFFFFF)},
      {"LowestBuilds",
       [](FakeKernel& k) {
         // The real build is below the reported one, so the report cannot serve as a lower bound.
         k.real = V(10, 0, 0, 1);
         k.reported = V(10, 0, 0, 2);
       },
       V(10, 0, 0, 1)},
      {"NoReportedVersion",
       [](FakeKernel& k) { k.real = V(10, 0, 0, 20348); },
       V(10, 0, 0, 20348)},
      {"MinorFromKernel32BuildProbed",
       [](FakeKernel& k) {
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
         k.kernel32 = V(10, 0, 0, 19041);  // the file's build is not the system's
       },
       V(10, 0, 0, 19045)},
      {"MinorFromKernel32WithItsBuild",
       [](FakeKernel& k) {
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
         k.kernel32 = V(10, 0, 0, 19045);
         k.ubr = 5;
       },
       V(10, 0, 0, 19045, 5)},
      {"MinorFromTheWorkstationService",
       [](FakeKernel& k) {
         // The kernel32 candidate 6.2 fails against the real 6.3, so the workstation's 6.3 is
         // needed; build 9600 has to be found by questions because that source carries none.
         k.real = V(6, 3, 0, 9600);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
         k.kernel32 = V(6, 2, 0, 9200);  // not confirmed
         k.workstation = std::make_pair(6u, 3u);
       },
       V(6, 3, 0, 9600)},
      {"NothingConfirmsAMajorTheReportStands",
       [](FakeKernel& k) {
         // Minor tests fail and no other source offers a candidate, so the result is the reported
         // version, though it is not the real one.
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
       },
       V(6, 2, 0, 9200)},
      {"KernelCannotAnswerTheReportStands",
       [](FakeKernel& k) {
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.broken = true;
       },
       V(6, 2, 0, 9200)},
      {"ProbesCannotBeAnsweredTheReportStands",
       [](FakeKernel& k) {
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.brokenAfterFirst = true;
       },
       V(6, 2, 0, 9200)},
  };
}

class RealWindowsVersion : public ::testing::TestWithParam<RealVersionCase> {};

TEST_P(RealWindowsVersion, IsDetermined) {
  FakeKernel kernel;
  GetParam().setup(kernel);
  const WindowsVersion found = DetermineRealWindowsVersion(kernel);
  EXPECT_EQ(Text(found), Text(GetParam().expected));
  // Compared apart from the text, which leaves the revision out when it is 0 or there is no build.
  EXPECT_EQ(found.ubr, GetParam().expected.ubr);
  // At most two walks over 0..9999 and a binary search over 32 bits.
  EXPECT_LT(kernel.questions, 20100);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowsVersion, ::testing::ValuesIn(RealVersionCases()),
                         [](const ::testing::TestParamInfo<RealVersionCase>& info) { return std::string(info.param.name); });

TEST(WindowsVersionText, Forms) {
  EXPECT_EQ(FormatWindowsVersion(V(10, 0, 0, 19045, 3803), true), u"10.0.19045.3803 64-bit");
  EXPECT_EQ(FormatWindowsVersion(V(10, 0, 0, 18362), true), u"10.0.18362 64-bit");
  EXPECT_EQ(FormatWindowsVersion(V(6, 1, 1, 7601), false), u"6.1.7601 SP1 32-bit");
  EXPECT_EQ(FormatWindowsVersion(V(10, 0, 0, 0, 7), true), u"10.0 64-bit");  // no build: no revision either
  EXPECT_EQ(FormatWindowsVersion(V(5, 1, 3, 0), false), u"5.1 SP3 32-bit");
}

TEST(WindowsVersionTests, AskTheKernel) {
  FakeKernel kernel;
  kernel.real = V(10, 0, 0, 19045);
  EXPECT_TRUE(VersionAtLeast(kernel, 6, 1, 0));  // 10.0 is later than 6.1 although 0 < 1
  EXPECT_TRUE(VersionAtLeast(kernel, 10, 0, 0));
  EXPECT_FALSE(VersionAtLeast(kernel, 10, 1, 0));
  EXPECT_TRUE(VersionExactly(kernel, 10, 0));
  EXPECT_FALSE(VersionExactly(kernel, 6, 3));
  EXPECT_TRUE(BuildAtLeast(kernel, 14393));
  EXPECT_TRUE(BuildAtLeast(kernel, 19045));
  EXPECT_FALSE(BuildAtLeast(kernel, 19046));
  kernel.real = V(6, 0, 2, 6002);
  EXPECT_TRUE(VersionAtLeast(kernel, 6, 0, 1));
  EXPECT_FALSE(VersionAtLeast(kernel, 6, 0, 3));
  EXPECT_FALSE(BuildAtLeast(kernel, 1));  // not Windows 10
  kernel.broken = true;
  // An error status counts as no, even for a version as low as 1.0.
  EXPECT_FALSE(VersionAtLeast(kernel, 1, 0, 0));
}

TEST(Windows64Bit, Decision) {
  EXPECT_TRUE(DecideWindows64Bit(true, false, 0));  // a 64-bit process runs on 64-bit Windows only
  EXPECT_TRUE(DecideWindows64Bit(false, true, 0));
  // The third argument counts only when the second is unknown: 9 is ignored here but gives true
  // with nullopt, where 0 gives false.
  EXPECT_FALSE(DecideWindows64Bit(false, false, 9));
  EXPECT_TRUE(DecideWindows64Bit(false, std::nullopt, 9));
  EXPECT_FALSE(DecideWindows64Bit(false, std::nullopt, 0));
}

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

// Only real is filled in, so the verdict has to come from Verify. The runs share one State(), and
// their order matters because each sets or clears flags for the next.
TEST_P(CheckWindowsVersionTable, UnattendedForcedAndAsked) {
  const CheckCase& c = GetParam();
  FakeKernel kernel;
  kernel.real = c.real;
  std::vector<std::pair<std::uint32_t, ncstring>> asked;
  int answer = kIdNo;
  const MessagePrompt prompt = [&](std::uint32_t flags, std::u16string_view text) {
    asked.emplace_back(flags, ncstring(text));
    return answer;
  };
  const auto run = [&](ncstring& output) -> std::uint32_t {
    StringOutStream out;
    StdOutRedirect redirect(out);
    std::uint32_t code = 0;
    try {
      CheckWindowsVersion(kernel, prompt);
    } catch (const SilentExit& exit) {
      code = exit.exitCode;
    }
    // Read after the exception has been caught, so text printed before an abort is included.
    output = out.Text();
    return code;
  };

  ncstring output;
  if (c.failure.empty()) {
    State().m_interactive = true;
    EXPECT_EQ(run(output), 0u);
    EXPECT_EQ(output, u"");
    EXPECT_TRUE(asked.empty());
    return;
  }
  EXPECT_EQ(run(output), 130u);
  EXPECT_EQ(output, ncstring(u"ERROR: ") + c.failure +
                        u"\nNote: Use the -force parameter to continue despite failure\nAborting...\n\n");

  State().m_force = true;
  EXPECT_EQ(run(output), 0u);
  EXPECT_EQ(output, ncstring(u"Warning: ") + c.failure + u"\n");
  EXPECT_TRUE(asked.empty());

  State().m_force = false;
  State().m_interactive = true;
  answer = kIdYes;
  EXPECT_EQ(run(output), 0u);
  EXPECT_EQ(output, ncstring(u"Warning: ") + c.failure + u"\n");
  ASSERT_EQ(asked.size(), 1u);
  // No is the default button, so pressing Enter by accident does not continue.
  EXPECT_EQ(asked[0].first, kMbYesNo | kMbIconWarning | kMbDefButton2);
  EXPECT_EQ(asked[0].second, c.failure == kVista ? kVistaQuestion : kCryptoQuestion);
}

// kCrypto covers the 10.0 builds up to 14392, kVista the versions below 6.0.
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
