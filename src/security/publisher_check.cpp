/*
 * Compares a program's signature facts with the installer's and words the refusal; it works on its
 * arguments alone and reads no file.
 */
#include "security/publisher_check.h"

#include "support/number_text.h"

namespace kesto {

// The order of the tests matters: an installer without a signer decides before the program is
// looked at, and names are compared only once the program's trust is 0.
PublisherVerdict JudgePublisher(const SignatureFacts& program, const SignatureFacts& installer) {
  if (!installer.hasSigner) return PublisherVerdict::kInstallerUnsigned;
  if (program.trust == kTrustNoSignature) return PublisherVerdict::kUnsigned;
  if (program.trust != 0 || !program.hasSigner) return PublisherVerdict::kNotValid;
  // The encoded names must match byte for byte; a differing issuer alone is enough for
  // kOtherPublisher.
  if (program.subject != installer.subject || program.issuer != installer.issuer) {
    return PublisherVerdict::kOtherPublisher;
  }
  return PublisherVerdict::kSamePublisher;
}

ncstring PublisherRefusal(PublisherVerdict verdict, std::uint32_t trust) {
  switch (verdict) {
    case PublisherVerdict::kSamePublisher:
      return {};
    case PublisherVerdict::kInstallerUnsigned:
      return u"this installer carries no signature to compare its signature with";
    case PublisherVerdict::kUnsigned:
      return u"it carries no signature";
    case PublisherVerdict::kNotValid:
      return ncstring(u"its signature is not valid (error 0x") + HexText(trust, 8) + u")";
    case PublisherVerdict::kOtherPublisher:
      return u"it is signed by another publisher than this installer";
  }
  return u"its signature could not be judged";
}

}  // namespace kesto
