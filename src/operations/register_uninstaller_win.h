#pragma once

// RegisterUninstaller: lists the product among the installed programs. It writes one key below the
// Uninstall key of HKEY_LOCAL_MACHINE (in the 32-bit registry view) with the display data, the
// command that starts the product's uninstaller and the uninstall journal; a journal too long for
// a registry value goes into the parameter file "UninstallParam" in the installation directory,
// which the operation writes and owns. Rolled back, it deletes the key and then the parameter file.
//
// RegisterCompleteUninstaller is the variant this installer uses: the journal and the parameter
// file apply, and the parameter text is the journal itself.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "installer/error_policy.h"
#include "operations/operation_with_rollback.h"
#include "operations/rollback_file_win.h"
#include "operations/write_file_from_buffer_win.h"
#include "support/nc_string.h"

namespace kesto {

// The value name of Register's second configuration number.
inline constexpr std::u16string_view kSecondCfgNumberValue = u"CfgSecondNumber";

class RegisterUninstaller : public OperationWithRollback {
 public:
  // Uncommitted (and without "-noRollback"), once values were written: deletes the key, reporting
  // on the console only; then the parameter file is rolled back with its operation.
  virtual ~RegisterUninstaller();

  // Keeps the registration and the parameter file.
  void Commit() override;

  // Appends the "-delRegKey=" entry to the journal, moves a journal longer than 1023 characters into
  // the parameter file, deletes any earlier key of that name, prints the progress text and writes
  // the values: DisplayName, Publisher, DisplayIcon, UninstallString, UninstallParam, InstallDir,
  // ProductName, Version, DisplayVersion, then VersionInfo when not empty and the two numbers when
  // -1 or more. A failed value write is passed over as a warning (with "-force", or when the user
  // answers Yes) or ends the run with exit code 113.
  void Register(std::u16string_view keyName, std::u16string_view displayName, std::u16string_view productName,
                std::u16string_view version, std::u16string_view displayVersion, std::u16string_view versionInfo,
                std::int32_t cfgFormatVersion, std::int32_t secondNumber);

  // "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<key name>"; empty before Register.
  const ncstring& KeyPath() const noexcept { return m_keyPath; }
  // DisplayName was written.
  bool Registered() const noexcept { return m_registered != 0; }
  // The parameter file's operation; null when the journal stayed in the registry.
  const WriteFileFromBuffer* ParamFile() const noexcept { return m_paramFile.get(); }

 protected:
  // Keeps a copy of the prompt and a share of the calls (the registry's through Registry()); the
  // parameter file's operation gets both as well.
  explicit RegisterUninstaller(MessagePrompt prompt = InstallerPrompt(),
                               std::shared_ptr<const FileWriteCalls> calls = FileWriteCalls::Shared());

  // Called once all values are written (not after a failure passed over).
  virtual void AfterValuesWritten() {}
  // The journal goes into the parameter file whatever its length.
  virtual bool AlwaysUseParamFile() const { return false; }
  // Whether the journal and the parameter file are part of the registration at all.
  virtual bool JournalAndParamFileApply() const = 0;
  // The console line before the values are written.
  virtual ncstring ProgressText() const = 0;
  // What the UninstallParam value receives.
  virtual ncstring ParameterText() const = 0;

 private:
  void WriteValues(std::u16string_view keyName, std::u16string_view displayName, std::u16string_view productName,
                   std::u16string_view version, std::u16string_view displayVersion,
                   std::u16string_view versionInfo, std::int32_t cfgFormatVersion, std::int32_t secondNumber);
  void HandleFailure(std::u16string_view description);
  // Deletes the key in the view the values are written in; the system's status.
  LSTATUS DeleteKey() const;

  const MessagePrompt m_prompt;
  const std::shared_ptr<const FileWriteCalls> m_calls;
  ncstring m_keyPath;
  std::uint8_t m_registered = 0;
  std::unique_ptr<WriteFileFromBuffer> m_paramFile;
};

class RegisterCompleteUninstaller final : public RegisterUninstaller {
 public:
  explicit RegisterCompleteUninstaller(MessagePrompt prompt = InstallerPrompt(),
                                       std::shared_ptr<const FileWriteCalls> calls = FileWriteCalls::Shared())
      : RegisterUninstaller(std::move(prompt), std::move(calls)) {}

 protected:
  bool JournalAndParamFileApply() const override { return true; }
  ncstring ProgressText() const override { return ncstring(u"Registering uninstaller"); }
  // A copy of the uninstall journal.
  ncstring ParameterText() const override;
};

}  // namespace kesto
