/*
 * Reads uninstall values from the registry for the upgrade code, with ReadUninstallValue and the
 * system reader both ending in ReadUninstallKeyValue.
 */
#include "upgrade/existing_installation_win.h"

#include "operations/uninstall_entry.h"

namespace kesto {

ncstring ReadUninstallValue(std::u16string_view valueName, SeamRef<ZARoz::RegistryCalls> calls) {
  return ReadUninstallKeyValue(UninstallKeyName().view(), valueName, calls);
}

ncstring ReadUninstallKeyValue(std::u16string_view keyName, std::u16string_view valueName,
                               SeamRef<ZARoz::RegistryCalls> calls) {
  const ncstring subkey = UninstallKeyPath(keyName);
  ncstring text;
  try {
    ZARoz::CRegRead<true>(ZARoz::RegHklmSubkey{subkey.view()}, ZARoz::kRegView32, valueName, text, calls);
  } catch (...) {
    // An unreadable key is no installation.
    return {};
  }
  return text;
}

UninstallValueReader SystemUninstallValueReader() {
  // Captures nothing and reads the registry anew on each call, so later changes are seen.
  return [](std::u16string_view valueName) { return ReadUninstallValue(valueName); };
}

}  // namespace kesto
