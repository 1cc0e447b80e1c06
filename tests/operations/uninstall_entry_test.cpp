/*
 * Derives the uninstall entry's texts from a version and compares them with a table. Each row goes
 * through a single call, so the texts are checked as a set that belongs to one version.
 */
#include "operations/uninstall_entry.h"

#include <gtest/gtest.h>

#include <string_view>

#include "common/text_printers.h"
#include "installer/product.h"

namespace kesto {
namespace {

struct EntryCase {
  const char* name;
  HvVersion version;
  // The suffix is left out here but kept in the other texts: 9.67-69 gives a key ending in 9.67,
  // so versions that differ in the suffix alone share a key.
  std::u16string_view keyName;
  std::u16string_view displayName;
  std::u16string_view versionValue;
  std::u16string_view displayVersion;
};

TEST(UninstallEntry, TextsFollowTheVersion) {
  // The first row takes its version from the product and its texts from literals, so a change of
  // the product version has to be made here too.
  const EntryCase cases[] = {
      {"this build", ProductVersion(), u"HalvernKesto-9.67", u"Halvern Kesto-9.67-69 (remove only)", u"9.67-69",
       u"9.67-69"},
      // The "v" comes with a two-digit major only; the minor keeps two digits.
      {"major 10", HvVersion::FromParts(10, 2, "-1"), u"HalvernKesto-10.02", u"Halvern Kesto-10.02-1 (remove only)",
       u"v10.02-1", u"10.02-1"},
      {"major 9 without suffix", HvVersion::FromParts(9, 5), u"HalvernKesto-9.05", u"Halvern Kesto-9.05 (remove only)",
       u"9.05", u"9.05"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UninstallEntryTexts texts = UninstallEntryFor(c.version);
    EXPECT_EQ(texts.keyName, c.keyName);
    EXPECT_EQ(texts.displayName, c.displayName);
    EXPECT_EQ(texts.version, c.versionValue);
    EXPECT_EQ(texts.displayVersion, c.displayVersion);
  }
}

}  // namespace
}  // namespace kesto
