/*
 * Finds a module's resource and returns a view of its bytes, turning the first failing step into
 * an InstallError that names the call.
 */
#include "payload/resource_bytes_win.h"

#include <string_view>

#include "installer/install_error.h"
#include "support/error_text.h"

namespace kesto {
namespace {

[[noreturn]] void ThrowResourceCallFailed(std::u16string_view call) {
  // Read first, since building the message may itself change the last error.
  const DWORD code = GetLastError();
  throw InstallError(ncstring(call) + u" failed: " + DescribeErrorWithCode(kErrorKindWindows, code, {}), 0);
}

}  // namespace

std::span<const std::uint8_t> LoadResourceBytes(HMODULE module, unsigned id, const wchar_t* type,
                                                const ResourceCalls& calls) {
  HRSRC found = calls.findResource(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) ThrowResourceCallFailed(u"FindResourceW()");
  HGLOBAL loaded = calls.loadResource(module, found);
  if (loaded == nullptr) ThrowResourceCallFailed(u"LoadResource()");
  const void* locked = calls.lockResource(loaded);
  if (locked == nullptr) ThrowResourceCallFailed(u"LockResource()");
  const DWORD size = calls.sizeofResource(module, found);
  if (size == 0) ThrowResourceCallFailed(u"SizeofResource()");
  // The view owns nothing and is valid only while the module stays loaded.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(locked), size);
}

}  // namespace kesto
