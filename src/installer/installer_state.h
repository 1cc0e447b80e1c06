#pragma once

// InstallerState: the one process-wide record of a run (options, installation directory, uninstall
// journal, warning bits, product title, owner window of message boxes). It lives from its first
// use to the exit of the process, where it is destroyed and its strings wiped.

#include <cstdint>
#include <set>
#include <string_view>

#include "support/lazy_singleton.h"
#include "support/nc_string.h"

namespace kesto {

class InstallProgress;

enum class ExtractMode : std::uint32_t {
  kNone = 0,
  kWithDirectories = 1,
  kFlat = 2,
};

// Architecture bits of "-target=".
inline constexpr std::uint8_t kTargetX86 = 1;
inline constexpr std::uint8_t kTargetX64 = 2;

// The fields with their initial values, in declaration order.
struct InstallerStateFields {
  ncstring m_productTitle = u"Halvern";
  ncstring m_uninstallerPath;
  ncstring m_uninstallParams;
  std::uint32_t m_warnings = 0;
  bool m_autoRunInstaller = false;
  bool m_interactive = false;
  bool m_quietRollback = true;
  bool m_force = false;
  ncstring m_continueOnErrorText;
  std::uint8_t m_abortOnWarnings = 0;
  bool m_noRollback = false;
  bool m_acceptEula = false;
  bool m_exitZero = false;
  bool m_usingHvUpdateLauncher = false;
  bool m_usingLogUtility = false;
  bool m_reportUpdateSuccess = false;
  std::uint32_t m_parentPid = 0;
  std::uint32_t m_readyToStartEvent = 0;
  bool m_disableAutoUpdateOnFailure = false;
  bool m_moveInstaller = false;
  bool m_noBackupInstaller = false;
  ncstring m_logDirPath;
  ExtractMode m_extract = ExtractMode::kNone;
  std::u16string_view m_flatPrefix;
  std::uint8_t m_target = 0;
  ncstring m_installDir;
  void* m_mainWindow = nullptr;  // HWND of the main dialog while it checks the directory
  // The progress window of an interactive installation while its steps run; null otherwise.
  InstallProgress* m_progress = nullptr;
  bool m_installDirRequired = false;
  std::set<std::uint32_t> m_continueOnErrorCodes;
};

class InstallerState : public LazySingleton<InstallerState, SingletonLifetime::kDestroyedAtExit>,
                       public InstallerStateFields {
 public:
  // Product initialisation, once before anything else reads the state.
  void InitializeProduct(std::u16string_view versionText);

  // Puts every field back to its initial value (tests run several scenarios in one process).
  void ResetForTesting() { static_cast<InstallerStateFields&>(*this) = InstallerStateFields(); }

 private:
  friend class LazySingleton<InstallerState, SingletonLifetime::kDestroyedAtExit>;
  InstallerState() = default;
};

}  // namespace kesto
