#include "security/publisher_check.h"

#include <gtest/gtest.h>

#include <string>

namespace kesto {
namespace {

SignatureFacts Signed(std::vector<std::uint8_t> subject, std::vector<std::uint8_t> issuer, std::uint32_t trust = 0) {
  SignatureFacts facts;
  facts.trust = trust;
  facts.hasSigner = true;
  facts.subject = std::move(subject);
  facts.issuer = std::move(issuer);
  return facts;
}

// A registered uninstaller runs only when its signature is valid and its signer has the installer's
// own signer's subject and issuer; the refusal names why, with WinVerifyTrust's result when the
// signature does not verify.
TEST(PublisherCheck, OnlyAValidSignatureOfTheInstallersOwnPublisherPasses) {
  const SignatureFacts installer = Signed({1, 2, 3}, {9, 9});
  SignatureFacts unsigned_;
  SignatureFacts notOpened;
  notOpened.trust = 0x80070020;  // the file could not be opened (a sharing violation)
  SignatureFacts validWithoutSigner;
  validWithoutSigner.trust = 0;
  struct Case {
    const char* name;
    SignatureFacts program;
    SignatureFacts installer;
    PublisherVerdict verdict;
    const char16_t* refusal;
  };
  const Case cases[] = {
      {"same publisher", Signed({1, 2, 3}, {9, 9}), installer, PublisherVerdict::kSamePublisher, u""},
      {"unsigned", unsigned_, installer, PublisherVerdict::kUnsigned, u"it carries no signature"},
      {"changed after signing", Signed({1, 2, 3}, {9, 9}, 0x80096010), installer, PublisherVerdict::kNotValid,
       u"its signature is not valid (error 0x80096010)"},
      {"untrusted root", Signed({1, 2, 3}, {9, 9}, 0x800B0109), installer, PublisherVerdict::kNotValid,
       u"its signature is not valid (error 0x800B0109)"},
      {"file not opened", notOpened, installer, PublisherVerdict::kNotValid,
       u"its signature is not valid (error 0x80070020)"},
      {"valid but no signer read", validWithoutSigner, installer, PublisherVerdict::kNotValid,
       u"its signature is not valid (error 0x00000000)"},
      {"other subject", Signed({1, 2, 4}, {9, 9}), installer, PublisherVerdict::kOtherPublisher,
       u"it is signed by another publisher than this installer"},
      {"same subject, other issuer", Signed({1, 2, 3}, {9, 8}), installer, PublisherVerdict::kOtherPublisher,
       u"it is signed by another publisher than this installer"},
      {"longer subject", Signed({1, 2, 3, 0}, {9, 9}), installer, PublisherVerdict::kOtherPublisher,
       u"it is signed by another publisher than this installer"},
      {"installer unsigned", Signed({1, 2, 3}, {9, 9}), unsigned_, PublisherVerdict::kInstallerUnsigned,
       u"this installer carries no signature to compare its signature with"},
      // The installer's own chain is not judged: its signer is what counts.
      {"installer's root not trusted", Signed({1, 2, 3}, {9, 9}), Signed({1, 2, 3}, {9, 9}, 0x800B0109),
       PublisherVerdict::kSamePublisher, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PublisherVerdict verdict = JudgePublisher(c.program, c.installer);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(PublisherRefusal(verdict, c.program.trust), ncstring(c.refusal));
  }
}

}  // namespace
}  // namespace kesto
