/*
 * Makes the decisions about an uninstallation that need no process to be started: which program a
 * registered command names, whose uninstaller is used and which options it gets. The parser
 * accepts one narrow form and answers everything else with an empty string. The Uninstaller
 * methods are const and read only the fields the caller has filled in, so they may be called in
 * any order.
 */
#include "upgrade/uninstaller.h"

#include <algorithm>
#include <cstring>

#include "support/number_text.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

// The texts' UTF-16LE bytes compared as unsigned bytes in memory order, the shorter first when
// one is a prefix of the other.
int CompareUtf16LeBytes(std::u16string_view a, std::u16string_view b) {
  // Memory order puts the low byte first, which differs from comparing code units: U+0100 is 00 01
  // and sorts before U+0041, which is 41 00.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char aBytes[2] = {static_cast<unsigned char>(a[i] & 0xFF), static_cast<unsigned char>(a[i] >> 8)};
    const unsigned char bBytes[2] = {static_cast<unsigned char>(b[i] & 0xFF), static_cast<unsigned char>(b[i] >> 8)};
    const int order = std::memcmp(aBytes, bBytes, 2);
    if (order != 0) return order;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

ncstring RegisteredUninstallerProgram(std::u16string_view command) {
  if (command.size() < 2 || command.front() != u'"') return {};
  const std::size_t closing = command.find(u'"', 1);
  if (closing == std::u16string_view::npos) return {};
  const std::u16string_view rest = command.substr(closing + 1);
  if (!rest.empty() && rest.front() != u' ' && rest.front() != u'\t') return {};
  const std::u16string_view program = command.substr(1, closing - 1);
  // "X:\..." or "\\server\share\...", also in extended-length form; never a device path, a
  // volume name or a path relative to a drive's current folder.
  const std::u16string_view root = GetPathRoot(program, false);
  // A path that is all root, such as C:\, names no file.
  if (root.empty() || IsDevicePath(program) || root.size() == program.size()) return {};
  const ncstring conventional = ToConventionalForm(program);
  const std::u16string_view plainRoot = GetPathRoot(conventional.view(), false);
  const bool drive = plainRoot.size() == 3 && plainRoot[1] == u':';
  const bool share = plainRoot.size() > 2 && plainRoot.substr(0, 2) == u"\\\\" && plainRoot[2] != u'?' &&
                     plainRoot[2] != u'.';
  if (!drive && !share) return {};
  for (const char16_t c : conventional.view()) {
    if (c < 0x20 || c == u'%' || c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'|') return {};
  }
  // The conventional form served only the checks; the caller gets the path as the command spells
  // it.
  return ncstring(program);
}

ncstring Uninstaller::ExistingDisplayName() const {
  if (!m_existingName.empty() && !m_existingVersion.empty()) return m_existingName + u" " + m_existingVersion;
  return m_existingName.empty() ? m_existingVersion : m_existingName;
}

ncstring Uninstaller::KeyName(std::u16string_view productTitle) const {
  if (!m_uninstallKeyName.empty()) return m_uninstallKeyName;
  if (!m_existingName.empty()) return m_existingName;
  return ncstring(productTitle);
}

bool Uninstaller::UsesNewUninstaller() const {
  // Without a registered command only the payload's uninstaller is left, so this comes before the
  // preference.
  if (m_uninstallCommand.empty()) return true;
  if (!m_preferNewerUninstaller) return false;
  if (m_existingVersion.empty()) return true;
  const HvVersion existing = HvVersion::Parse(m_existingVersion.view());
  if (existing.IsValid()) return HvVersion::Compare(existing, m_newVersion) <= 0;
  // An existing version that does not parse is still ordered, by its text; as above, a tie goes to
  // the payload's uninstaller.
  return CompareUtf16LeBytes(m_existingVersion.view(), m_newVersion.OrderingText().view()) <= 0;
}

ncstring Uninstaller::UpgradeOptions(const UpgradeHandles& handles, bool usingLogUtility,
                                     bool usingHvUpdateLauncher, bool sameDirectory) const {
  const auto hex = [](std::uint64_t value) { return HexText(value, 1); };
  ncstring options;
  if (usingLogUtility) options += u" -usingLogUtility";
  if (usingHvUpdateLauncher) options += u" -usingHvUpdateLauncher";
  // Each option brings its own leading blank, so the whole text can be appended straight to a
  // command.
  options += u" -unat -mode=upgrade -result=";
  options += hex(handles.resultBlock);
  options += u" -done=";
  options += hex(handles.doneEvent);
  if (m_reinstall) options += u" -reinstall";
  if (m_reinstall && m_reinstallFsDriver) options += u" -reinstallFsDriver";
  if (m_reinstall && m_keepFileAssoc && sameDirectory) options += u" -keepFileAssoc";
  if (m_skipUnregSvc) options += u" -skipUnregSvc";
  options += u" -moveQuery=";
  // The four values are told apart by position alone: mutex, block, query event, answer event.
  options += hex(handles.queryMutex) + u"," + hex(handles.queryBlock) + u"," + hex(handles.queryEvent) + u"," +
             hex(handles.answerEvent);
  return options;
}

}  // namespace kesto
