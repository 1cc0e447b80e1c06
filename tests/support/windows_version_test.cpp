/*
 * Checks how the real Windows version is found by questioning the kernel when the version reported
 * to the process may be a different one. Each table case sets up a fresh FakeKernel with a true
 * version, a reported one and possible disturbances, and DetermineRealWindowsVersion has to reach
 * the expected result by confirming, probing or using other sources. The remaining tests cover the
 * text form, the comparisons with a given version or build, and the 64-bit decision.
 */
#include "support/windows_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fake_version_source.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

using testing::FakeKernel;
using testing::V;
using version_condition::kEqual;
using version_condition::kGreater;
using version_condition::kGreaterEqual;

std::string Text(const WindowsVersion& v) { return ToUtf8ForTest(FormatWindowsVersion(v, true)); }

struct RealVersionCase {
  const char* name;
  std::function<void(FakeKernel&)> setup;
  WindowsVersion expected;
};

// V takes major, minor, service pack, build and revision, in this order. The expected version is
// the real one unless the kernel's answers do not suffice; then it is the reported one.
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
         // The kernel does not confirm 6.2, so the reported numbers are dropped and 10.0.22631 is
         // found by probing.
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
         // Major 5 is right in the report, but minor, service pack and build are not, so a
         // matching major must not carry the other values along.
         k.real = V(5, 2, 2, 3790);
         k.reported = V(5, 1, 3, 2600);
       },
       V(5, 2, 2, 3790)},
      {"HighestBuild",
       [](FakeKernel& k) {
         // The top of the 32-bit range: a search that added its two bounds in 32 bits would
         // overflow here.
         k.real = V(11, 3, 0, 0xFFFFFFFF);
         k.reported = V(10, 0, 0, 1);
       },
       V(11, 3, 0, 0xFFFFFFFF)},
      {"LowestBuilds",
       [](FakeKernel& k) {
         // The real build is below the reported one, so the report is no lower bound for the
         // search.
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
         // Here the build of kernel32 is the system's as well. The revision is read also when the
         // minor version came from that file.
         k.real = V(10, 0, 0, 19045);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
         k.kernel32 = V(10, 0, 0, 19045);
         k.ubr = 5;
       },
       V(10, 0, 0, 19045, 5)},
      {"MinorFromTheWorkstationService",
       [](FakeKernel& k) {
         // The workstation service gives major and minor only, so build 9600 still has to be found
         // by asking the kernel.
         k.real = V(6, 3, 0, 9600);
         k.reported = V(6, 2, 0, 9200);
         k.minorNeverConfirmed = true;
         k.kernel32 = V(6, 2, 0, 9200);  // not confirmed
         k.workstation = std::make_pair(6u, 3u);
       },
       V(6, 3, 0, 9600)},
      {"NothingConfirmsAMajorTheReportStands",
       [](FakeKernel& k) {
         // With neither kernel32 nor the workstation service to name a minor version, the whole
         // report is returned, build 9200 included, and not a mix of found and reported numbers.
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
         // The first question is answered and later ones are not; what was learned until then is
         // discarded.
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
  // Compared on its own because the text leaves the revision out when the build is 0.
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
  // The service pack does not depend on the build and is shown without one.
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
  // With major and minor equal the service pack decides: 2 is at least 1 but not 3.
  EXPECT_TRUE(VersionAtLeast(kernel, 6, 0, 1));
  EXPECT_FALSE(VersionAtLeast(kernel, 6, 0, 3));
  EXPECT_FALSE(BuildAtLeast(kernel, 1));  // not Windows 10
  // Version 6.0 would satisfy 1.0, so the false below comes from the kernel's failure: an
  // unanswered question counts as not fulfilled.
  kernel.broken = true;
  EXPECT_FALSE(VersionAtLeast(kernel, 1, 0, 0));
}

// The arguments are whether the process is 64-bit, whether it runs under WOW64 (nullopt if
// unknown) and the processor architecture, where 9 is AMD64. The architecture counts only when the
// first two settle nothing: a known false for WOW64 outweighs a 9.
TEST(Windows64Bit, Decision) {
  EXPECT_TRUE(DecideWindows64Bit(true, false, 0));  // a 64-bit process runs on 64-bit Windows only
  EXPECT_TRUE(DecideWindows64Bit(false, true, 0));
  EXPECT_FALSE(DecideWindows64Bit(false, false, 9));
  EXPECT_TRUE(DecideWindows64Bit(false, std::nullopt, 9));
  EXPECT_FALSE(DecideWindows64Bit(false, std::nullopt, 0));
}

}  // namespace
}  // namespace kesto
