#include "operations/register_uninstaller_win.h"

#include "installer/exit_codes.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/product.h"
#include "operations/uninstall_entry.h"
#include "operations/uninstall_journal.h"
#include "support/base_exception.h"
#include "support/exceptions.h"
#include "support/number_text.h"
#include "support/out_stream.h"
#include "support/path_forms.h"
#include "support/registry_data.h"
#include "support/registry_win.h"
#include "support/win_text_win.h"

namespace kesto {

RegisterUninstaller::RegisterUninstaller(MessagePrompt prompt, std::shared_ptr<const FileWriteCalls> calls)
    : m_prompt(std::move(prompt)), m_calls(std::move(calls)) {}

RegisterUninstaller::~RegisterUninstaller() {
  if (m_registered != 0 && RollbackWanted()) {
    OutStream& out = StdOut();
    out.WriteLine(u"Rollback: Unregistering previously registered uninstaller");
    const LSTATUS status = DeleteKey();
    if (status != ERROR_SUCCESS) {
      out.Write(u"Rollback: Unregistering uninstaller failed: ");
      out.WriteLine(WinApiError(static_cast<std::uint32_t>(status), ncstring(u"RegDeleteKey()")).Description());
    }
  }
  // The parameter file goes after the key that names it (unless committed).
  m_paramFile.reset();
}

void RegisterUninstaller::Commit() {
  OperationWithRollback::Commit();
  if (m_paramFile) m_paramFile->Commit();
}

LSTATUS RegisterUninstaller::DeleteKey() const {
  const ZARoz::RegistryCalls& registry = m_calls->Registry();
  // The values are created in the 32-bit view under WOW64 (and in the process's own view
  // otherwise): the deletion names the same one.
  const REGSAM view = ZARoz::RegViewAccessBits(ZARoz::kRegView32, registry.IsUnderWow64());
  return registry.DeleteKey(HKEY_LOCAL_MACHINE, WinText(m_keyPath), view);
}

void RegisterUninstaller::Register(std::u16string_view keyName, std::u16string_view displayName,
                                   std::u16string_view productName, std::u16string_view version,
                                   std::u16string_view displayVersion, std::u16string_view versionInfo,
                                   std::int32_t cfgFormatVersion, std::int32_t secondNumber) {
  InstallerState& state = InstallerState::Get();
  m_keyPath = UninstallKeyPath(keyName);
  AppendToJournal(journal::kDelRegKey, m_keyPath.view());

  if (JournalAndParamFileApply() && (AlwaysUseParamFile() || !JournalFitsRegistryValue(state.m_uninstallParams.view()))) {
    const ncstring path = JoinPath(state.m_installDir.view(), kParamFileName);
    // Taken before the file's own operation appends its entry: the content names the file once.
    const datavect<std::uint8_t> content = ParamFileContent(state.m_uninstallParams.view(), path.view());
    // An earlier file of this operation is rolled back before the new one takes its path.
    m_paramFile.reset();
    m_paramFile = std::make_unique<WriteFileFromBuffer>(m_prompt, m_calls);
    m_paramFile->Write(path.view(), content.data(), content.size());
    state.m_uninstallParams = ParamFileJournal(path.view());
  }

  // No value of an earlier registration under the same name survives; a missing key is fine.
  DeleteKey();

  StdOut().WriteLine(ProgressText().view());
  try {
    WriteValues(keyName, displayName, productName, version, displayVersion, versionInfo, cfgFormatVersion,
                secondNumber);
  } catch (const WException& failure) {
    HandleFailure(failure.Description());
    return;
  }
  AfterValuesWritten();
}

void RegisterUninstaller::WriteValues(std::u16string_view keyName, std::u16string_view displayName,
                                      std::u16string_view productName, std::u16string_view version,
                                      std::u16string_view displayVersion, std::u16string_view versionInfo,
                                      std::int32_t cfgFormatVersion, std::int32_t secondNumber) {
  const ZARoz::RegistryCalls& registry = m_calls->Registry();
  const ZARoz::RegHklmSubkey key{m_keyPath.view()};
  // Each write creates the key when it is missing (in the 32-bit view under WOW64).
  const auto write = [&](std::u16string_view name, std::u16string_view text) {
    const ZARoz::CRegWrite<true> written(key, name, text, registry);
  };
  const InstallerState& state = InstallerState::Get();
  const ncstring uninstaller = JoinPath(state.m_installDir.view(), kUninstallerFile);

  write(u"DisplayName", displayName);
  m_registered = 1;
  write(u"Publisher", kUninstallPublisher);
  write(u"DisplayIcon", uninstaller.view());
  write(u"UninstallString", UninstallCommand(uninstaller.view(), keyName).view());
  write(u"UninstallParam", ParameterText().view());
  write(u"InstallDir", state.m_installDir.view());
  write(u"ProductName", productName);
  write(u"Version", version);
  write(u"DisplayVersion", displayVersion);
  if (!versionInfo.empty()) write(u"VersionInfo", versionInfo);
  if (cfgFormatVersion >= -1) write(u"CfgFormatVersion", DecimalText(cfgFormatVersion).view());
  if (secondNumber >= -1) write(kSecondCfgNumberValue, DecimalText(secondNumber).view());
}

void RegisterUninstaller::HandleFailure(std::u16string_view description) {
  const InstallerState& state = InstallerState::Get();
  bool abort = !state.m_force;
  if (abort && state.m_interactive) {
    ncstring question(u"Registering uninstaller failed.\n");
    question += description;
    if (!question.ends_with(u'.')) question += u'.';
    question += u"\n\nDo you want to continue with the installation anyway?";
    abort = m_prompt(kMbYesNo | kMbIconWarning, question.view()) != kIdYes;
  }
  // A failure passed over leaves the remaining values unwritten and returns.
  FinishDecision(abort, (ncstring(u"Registering uninstaller failed: ") + description).view(),
                 exit_code::kUninstallerNotRegistered);
}

ncstring RegisterCompleteUninstaller::ParameterText() const { return InstallerState::Get().m_uninstallParams; }

}  // namespace kesto
