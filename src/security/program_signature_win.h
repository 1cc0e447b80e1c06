#pragma once

// Reads a program file's Authenticode signature with WinVerifyTrust (wintrust.dll, loaded from the
// system directory): the verification's result and the signer certificate's names.

#include <windows.h>

#include <string_view>

#include "security/publisher_check.h"

namespace kesto {

// Verifies the file at path through a handle held, with write and delete sharing denied, for the
// whole verification; no revocation check, nothing fetched from the network, no user interface.
// A file that cannot be opened, or a wintrust.dll that cannot be loaded, gives its Windows error as
// the result (never 0) and no signer.
SignatureFacts ReadProgramSignature(std::u16string_view path);

// ReadProgramSignature of this process's own program file.
SignatureFacts ReadOwnSignature();

}  // namespace kesto
