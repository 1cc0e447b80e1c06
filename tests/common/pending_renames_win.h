#pragma once

// The real pending-rename list of the test prefix (HKLM\...\Session Manager,
// PendingFileRenameOperations), for tests that run alone and put it back as they found it.

#include <windows.h>

#include <string>
#include <vector>

namespace kesto::testing {

// The value's raw state: missing, or its type and bytes.
struct RawPendingRenames {
  bool present = false;
  DWORD type = 0;
  std::string data;
  bool operator==(const RawPendingRenames&) const = default;
};

RawPendingRenames ReadRealPendingRenames();
// Writes the value back as given (deletes it when it was missing); false on failure.
bool WriteRealPendingRenames(const RawPendingRenames& value);
// The value of a list of entries (REG_MULTI_SZ).
RawPendingRenames PendingRenamesOf(const std::vector<std::wstring>& entries);
// The entries of a value.
std::vector<std::wstring> PendingEntriesOf(const RawPendingRenames& value);

// Puts the real list back as it was when the object was made.
class RealPendingRenamesKeeper {
 public:
  RealPendingRenamesKeeper() : m_saved(ReadRealPendingRenames()) {}
  ~RealPendingRenamesKeeper() { WriteRealPendingRenames(m_saved); }
  RealPendingRenamesKeeper(const RealPendingRenamesKeeper&) = delete;
  RealPendingRenamesKeeper& operator=(const RealPendingRenamesKeeper&) = delete;

 private:
  RawPendingRenames m_saved;
};

}  // namespace kesto::testing
