/*
 * Creates a temporary directory with a protected access list; the descriptor outlives the call
 * because the attributes only point to it.
 */
#include "security/secure_temp_dir_win.h"

#include "security/security_descriptor_win.h"

namespace kesto {

ncstring CreateSecureTempDir(std::u16string_view prefix, const TempDirCalls& calls) {
  const auto descriptor = SecureTempDirSecurity();
  SECURITY_ATTRIBUTES attributes = descriptor->Attributes();
  return CreateTempDir(&attributes, prefix, calls);
}

}  // namespace kesto
