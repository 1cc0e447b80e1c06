#pragma once

// Whether a program may run as the existing installation's uninstaller: it must carry a valid
// Authenticode signature by the same publisher as this installer. Pure decision and text: the
// signatures are read elsewhere (security/program_signature_win.h).

#include <cstdint>
#include <vector>

#include "support/nc_string.h"

namespace kesto {

// WinVerifyTrust's results that tell "no signature" from "a signature that is not valid".
inline constexpr std::uint32_t kTrustNoSignature = 0x800B0100;  // TRUST_E_NOSIGNATURE

// What was read of one file's signature.
struct SignatureFacts {
  // WinVerifyTrust's result for the file: 0 when the signature is valid and its chain trusted.
  std::uint32_t trust = kTrustNoSignature;
  // Whether the signer's certificate was read, and its subject and issuer names (encoded).
  bool hasSigner = false;
  std::vector<std::uint8_t> subject;
  std::vector<std::uint8_t> issuer;
};

enum class PublisherVerdict {
  kSamePublisher,      // valid, and signed by the installer's own publisher
  kInstallerUnsigned,  // the installer has no signer to compare with
  kUnsigned,           // the program carries no signature
  kNotValid,           // its signature does not verify, or its chain is not trusted
  kOtherPublisher,     // valid, by a signer with another subject or issuer than the installer's
};

// The verdict on a program against the installer's own signature. The installer's signer is taken
// whenever it could be read (the installer's own chain is not judged: the program's is).
PublisherVerdict JudgePublisher(const SignatureFacts& program, const SignatureFacts& installer);

// Why the program is not run, as the end of "... is not run: " (empty for kSamePublisher).
ncstring PublisherRefusal(PublisherVerdict verdict, std::uint32_t trust);

}  // namespace kesto
