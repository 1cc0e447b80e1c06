/*
 * Checks how undo steps become command-line parameters and where the resulting text is kept.
 * Entries are appended to one string in the installer state; a length limit decides whether that
 * string fits a registry value, and a longer journal can go into a parameter file that a short
 * entry then points to.
 */
#include "operations/uninstall_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

using UninstallJournal = testing::InstallerStateTest;

TEST_F(UninstallJournal, EntriesAreAppendedInOrderAsQuotedParameters) {
  AppendToJournal(journal::kWorkDir, u"C:\\Apps\\Kesto");
  AppendToJournal(journal::kKillProc, u"C:\\Apps\\Kesto\\Kesto.exe");
  AppendToJournal(journal::kDelDir, u"C:\\Apps\\Kesto");
  AppendToJournal(journal::kDelFile, u"C:\\Apps\\Kesto\\a b.dll");
  // The key is passed without its root, and the entry adds HKEY_LOCAL_MACHINE in front.
  AppendToJournal(journal::kDelRegKey, u"SOFTWARE\\Uninstall\\HalvernKesto-9.67");
  EXPECT_EQ(State().m_uninstallParams,
            u" \"-workDir=C:\\Apps\\Kesto\" \"-killProc=C:\\Apps\\Kesto\\Kesto.exe\" \"-delDir=C:\\Apps\\Kesto\""
            u" \"-delFile=C:\\Apps\\Kesto\\a b.dll\""
            u" \"-delRegKey=HKEY_LOCAL_MACHINE\\SOFTWARE\\Uninstall\\HalvernKesto-9.67\"");
}

TEST(UninstallJournalLength, UpTo1023CharactersFitTheRegistryValue) {
  // " \"-delFile=" + value + "\"" is 12 characters around the value.
  const ncstring at1023 = JournalEntry(journal::kDelFile, ncstring(1023 - 12, u'x').view());
  // One character more than the longest text that fits: 1012 characters of value plus the 12
  // around it.
  const ncstring at1024 = JournalEntry(journal::kDelFile, ncstring(1024 - 12, u'x').view());
  ASSERT_EQ(at1023.size(), 1023u);
  ASSERT_EQ(at1024.size(), 1024u);
  EXPECT_TRUE(JournalFitsRegistryValue(at1023));
  EXPECT_FALSE(JournalFitsRegistryValue(at1024));
  EXPECT_TRUE(JournalFitsRegistryValue(u""));
}

TEST(UninstallJournalLength, ParameterFileHoldsTheJournalAndItsOwnEntry) {
  // A character outside ASCII shows that the file holds two-byte units and not a narrow encoding.
  const ncstring journalText = JournalEntry(journal::kDelFile, ncstring(1024 - 12, u'\u00E9').view());
  const std::u16string_view file = u"C:\\K\\UninstallParam";
  const datavect<std::uint8_t> content = ParamFileContent(journalText, file);

  // The file lists itself for deletion, after the other entries. That adds 19 + 12 = 31
  // characters, so the content is 2 + 1055 * 2 = 2112 bytes.
  const ncstring expected = journalText + u" \"-delFile=C:\\K\\UninstallParam\"";
  ASSERT_EQ(content.size(), 2 + expected.size() * 2);  // no terminating zero
  // The byte order mark of little-endian UTF-16; the loop below accordingly reads the low byte of
  // each unit first.
  EXPECT_EQ(content[0], 0xFF);
  EXPECT_EQ(content[1], 0xFE);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(content[2 + 2 * i] | (content[3 + 2 * i] << 8), expected[i]) << "unit " << i;
  }
  EXPECT_EQ(ParamFileJournal(file), u" \"-paramFile=C:\\K\\UninstallParam\"");
}

}  // namespace
}  // namespace kesto
