#pragma once

// The bytes of a resource of a module, used in place (no copy): the payload ("BINARY" 130) and
// the installer's "RTF" texts.

#include <windows.h>

#include <cstdint>
#include <span>

namespace kesto {

// The four resource calls, replaceable so that each failure can be shown.
struct ResourceCalls {
  HRSRC(WINAPI* findResource)(HMODULE, LPCWSTR, LPCWSTR) = &FindResourceW;
  HGLOBAL(WINAPI* loadResource)(HMODULE, HRSRC) = &LoadResource;
  LPVOID(WINAPI* lockResource)(HGLOBAL) = &LockResource;
  DWORD(WINAPI* sizeofResource)(HMODULE, HRSRC) = &SizeofResource;
};

// FindResourceW (integer identifier, string type), LoadResource, LockResource, SizeofResource, in
// this order. A null result of any of them, or a size of 0, raises InstallError without exit code:
// "FindResourceW() failed: " + the description of the last error, and so on.
// module: null for the program itself.
std::span<const std::uint8_t> LoadResourceBytes(HMODULE module, unsigned id, const wchar_t* type,
                                                const ResourceCalls& calls = ResourceCalls());

}  // namespace kesto
