// Which registered installation is removed first, and with what the uninstaller is given; the
// main button's caption.
#include "upgrade/existing_installation.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kesto {
namespace {

struct DiscoveryCase {
  const char* name;
  std::map<std::u16string, std::u16string> values;  // of the uninstall key
  const char16_t* caption;
  // Whether the removal callback is expected to be called.
  bool removed;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, CaptionAndRemoval) {
  const DiscoveryCase& c = GetParam();
  std::vector<std::u16string> reads;
  // Notes each name in the order asked, so that the reads can be checked as well as the results. A
  // value missing from the map comes back empty, just like one stored as empty text.
  const UninstallValueReader read = [&](std::u16string_view name) {
    reads.emplace_back(name);
    const auto found = c.values.find(std::u16string(name));
    return found == c.values.end() ? ncstring() : ncstring(std::u16string_view(found->second));
  };
  EXPECT_EQ(MainButtonCaption(read), c.caption);
  EXPECT_EQ(reads, std::vector<std::u16string>{u"Version"});  // the caption asks for nothing else

  // Cleared so that the next comparison sees the removal's own reads and not the caption's.
  reads.clear();
  std::optional<Uninstaller> ran;
  // The callback only keeps a copy of the prepared uninstaller; nothing is run, and ran stays
  // empty if it is not called.
  RemoveExistingInstallation(read, [&](Uninstaller& uninstaller) { ran = uninstaller; });
  // Both values are read even when the first is already empty, as in NoKey.
  EXPECT_EQ(reads, (std::vector<std::u16string>{u"UninstallString", u"Version"}));
  ASSERT_EQ(ran.has_value(), c.removed);
  if (!ran) return;
  EXPECT_EQ(ran->m_newVersion.FullText(), u"9.67-69");
  EXPECT_EQ(ran->m_payloadResourceId, 130u);
  EXPECT_EQ(ran->m_existingVersion, c.values.at(u"Version"));
  EXPECT_EQ(ran->m_uninstallKeyName, u"HalvernKesto-9.67");
  EXPECT_EQ(ran->m_uninstallCommand, c.values.at(u"UninstallString"));
  EXPECT_TRUE(ran->m_reinstall);
  EXPECT_TRUE(ran->m_preferNewerUninstaller);
  // Everything else as a new Uninstaller has it.
  EXPECT_EQ(ran->m_productName, u"");
  EXPECT_EQ(ran->m_existingName, u"");
  EXPECT_EQ(ran->m_existingInstallDir, u"");
  EXPECT_FALSE(ran->m_reinstallFsDriver || ran->m_keepFileAssoc || ran->m_skipUnregSvc || ran->m_neverQueryUser);
}

const std::u16string kCommand = u"\"C:\\Program Files\\Halvern Kesto-9.67\\uninst.exe\" \"HalvernKesto-9.67\"";

// The caption follows Version alone, while removal needs both values to be non-empty. That is why
// VersionWithoutUninstallString says "Replace" and still removes nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, Discovery,
    ::testing::ValuesIn(std::vector<DiscoveryCase>{
        {"NoKey", {}, u"Install", false},
        {"VersionWithoutUninstallString", {{u"Version", u"9.67-69"}}, u"Replace", false},
        {"UninstallStringWithEmptyVersion", {{u"UninstallString", kCommand}, {u"Version", u""}}, u"Install", false},
        {"Registered", {{u"UninstallString", kCommand}, {u"Version", u"9.67-68"}}, u"Replace", true},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UninstallKeyName, IsTheCoreVersion) { EXPECT_EQ(UninstallKeyName(), u"HalvernKesto-9.67"); }

}  // namespace
}  // namespace kesto
