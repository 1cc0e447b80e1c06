// WinVerifyTrust on real files of the build: the test programs signed with the tree's key
// (upgrade_uninstaller_probe, uninst_testable), the same program signed by another publisher, an
// unsigned program, and a signed one with a byte changed. Under Wine the digest is checked for real;
// the chain's root is not (Wine accepts the tree's throw-away root without its being trusted), so an
// untrusted root is only judged in the decision's own test.
#include "security/program_signature_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/child_process_win.h"
#include "common/sandbox_win.h"
#include "common/test_text.h"

namespace kesto {
namespace {

using testing::U16;

TEST(ProgramSignature, TheSignatureOfRealProgramsAgainstTheirOwnPublisher) {
  testing::ScratchDir dir;
  const std::wstring reference = testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe");
  // A copy with one byte in its middle changed.
  const std::wstring changed = dir.Join(L"changed.exe");
  ASSERT_TRUE(CopyFileW(reference.c_str(), changed.c_str(), FALSE));
  {
    HANDLE file = CreateFileW(changed.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    LARGE_INTEGER middle{};
    middle.QuadPart = size.QuadPart / 2;
    unsigned char byte = 0;
    DWORD done = 0;
    ASSERT_TRUE(SetFilePointerEx(file, middle, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, &byte, 1, &done, nullptr));
    byte ^= 1;
    ASSERT_TRUE(SetFilePointerEx(file, middle, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file, &byte, 1, &done, nullptr));
    CloseHandle(file);
  }
  const SignatureFacts installer = ReadProgramSignature(U16(reference));
  ASSERT_EQ(installer.trust, 0u);
  ASSERT_TRUE(installer.hasSigner);

  struct Case {
    std::wstring program;
    PublisherVerdict verdict;
    std::uint32_t trust;
  };
  const Case cases[] = {
      {reference, PublisherVerdict::kSamePublisher, 0},
      {testing::BuiltProgramPath(L"uninst_testable.exe"), PublisherVerdict::kSamePublisher, 0},
      {testing::BuiltProgramPath(L"other_publisher_probe.exe"), PublisherVerdict::kOtherPublisher, 0},
      {testing::BuiltProgramPath(L"dll_probe.exe"), PublisherVerdict::kUnsigned, kTrustNoSignature},
      {changed, PublisherVerdict::kNotValid, 0x80096010},  // TRUST_E_BAD_DIGEST
      {dir.Join(L"missing.exe"), PublisherVerdict::kNotValid, 0x80070002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.begin(), c.program.end()));
    const SignatureFacts facts = ReadProgramSignature(U16(c.program));
    EXPECT_EQ(facts.trust, c.trust);
    EXPECT_EQ(JudgePublisher(facts, installer), c.verdict);
  }

  // The file is held while it is verified: it may be read beside, not written.
  HANDLE reader = CreateFileW(reference.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadProgramSignature(U16(reference)).trust, 0u);
  CloseHandle(reader);
  HANDLE writer = CreateFileW(changed.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadProgramSignature(U16(changed)).trust, 0x80070020u);  // ERROR_SHARING_VIOLATION
  CloseHandle(writer);
}

// The test program itself is unsigned: its own signature has no signer.
TEST(ProgramSignature, AnUnsignedProgramHasNoSigner) {
  const SignatureFacts own = ReadOwnSignature();
  EXPECT_EQ(own.trust, kTrustNoSignature);
  EXPECT_FALSE(own.hasSigner);
  EXPECT_EQ(JudgePublisher(ReadProgramSignature(U16(testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe"))), own),
            PublisherVerdict::kInstallerUnsigned);
}

}  // namespace
}  // namespace kesto
