#pragma once

// Account lookups in both directions. Failures are reported as error text and the thread's
// last-error value; they never raise for Windows failures.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "security/sid.h"
#include "support/nc_string.h"

namespace kesto {

class LookedUpSid {
 public:
  // Looks the account up on the system (the local computer when the name is empty). Both names
  // are trimmed first.
  bool Lookup(std::u16string_view accountName, std::u16string_view systemName = {});

  const ncstring& ErrorText() const noexcept { return m_errorText; }
  const Sid& GetSid() const noexcept { return m_sid; }
  const ncstring& Domain() const noexcept { return m_domain; }
  std::uint32_t Use() const noexcept { return m_use; }

 private:
  ncstring m_errorText;
  Sid m_sid;
  ncstring m_domain;
  std::uint32_t m_use = kSidTypeUnknown;
};

class LookedUpName {
 public:
  bool Lookup(const void* sid, std::u16string_view systemName = {});

  const ncstring& ErrorText() const noexcept { return m_errorText; }
  const ncstring& Name() const noexcept { return m_name; }
  const ncstring& Domain() const noexcept { return m_domain; }
  std::uint32_t Use() const noexcept { return m_use; }

 private:
  ncstring m_errorText;
  ncstring m_name;
  ncstring m_domain;
  std::uint32_t m_use = kSidTypeUnknown;
};

// The machine's built-in Administrator account: the computer's account SID (looked up by its
// NetBIOS name) with the sub-authority 500. Absent when the name cannot be read or looked up.
std::optional<Sid> MachineAdministratorSid();

}  // namespace kesto
