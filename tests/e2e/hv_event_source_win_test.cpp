// HvEventSource.exe registering and removing the Event Log source "Halvern Installer" in the
// registry of the Wine prefix. The source's key is one for the whole prefix, so the tests of this
// file hold the ctest resource lock "event_source_key" (files named *_event_source_win_test.cpp,
// see tests/CMakeLists.txt), start without the key and remove it at their end.
//
// Only the 64-bit variant runs here (32-bit programs cannot run on these machines); the 32-bit one
// differs in nothing but its build.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/child_process_win.h"
#include "common/sandbox_win.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::ChildResult;
using testing::QuoteArgument;
using testing::RunChild;
using testing::ScratchDir;

constexpr wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Halvern Installer";
constexpr char kIdentity[] = "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n";
constexpr char kRegistered[] =
    "Registered the event source \"Halvern Installer\" in the Application log; message file: ";
constexpr char kRemoved[] = "Removed the event source \"Halvern Installer\" from the Application log.\r\n";
constexpr char kNotRegistered[] = "The event source \"Halvern Installer\" is not registered; nothing was removed.\r\n";

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : std::wstring();
}

std::wstring StagedProgram() { return FullPath(BuiltProgramPath(L"..\\product\\stage\\x64\\HvEventSource.exe")); }

// An ASCII path as the program prints it; anything else fails the test that asks.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) {
    EXPECT_LT(c, 0x80) << "not ASCII";
    narrow += static_cast<char>(c);
  }
  return narrow;
}

ChildResult RunProgram(const std::wstring& program, const wchar_t* request) {
  return RunChild(QuoteArgument(program) + L" " + request, 60000);
}

UniqueKey OpenSourceKey(REGSAM access) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, access | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return UniqueKey();
  }
  return key;
}

// The source's key as a registration reads it.
struct Registration {
  bool exists = false;
  DWORD valueCount = 0;
  DWORD subkeyCount = 0;
  DWORD messageFileType = REG_NONE;
  std::wstring messageFile;
  DWORD typesType = REG_NONE;
  DWORD types = 0;
};

Registration ReadRegistration() {
  Registration r;
  const UniqueKey key = OpenSourceKey(KEY_READ);
  if (!key) return r;
  r.exists = true;
  RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &r.subkeyCount, nullptr, nullptr, &r.valueCount, nullptr,
                   nullptr, nullptr, nullptr);
  wchar_t file[1024] = {};
  DWORD size = sizeof file - sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), L"EventMessageFile", nullptr, &r.messageFileType, reinterpret_cast<BYTE*>(file),
                       &size) == ERROR_SUCCESS) {
    r.messageFile.assign(file, size / sizeof(wchar_t));
    if (!r.messageFile.empty() && r.messageFile.back() == L'\0') r.messageFile.pop_back();
  }
  size = sizeof r.types;
  RegQueryValueExW(key.Get(), L"TypesSupported", nullptr, &r.typesType, reinterpret_cast<BYTE*>(&r.types), &size);
  return r;
}

// Removes the source's key with whatever it holds, whatever its security: gives it back an open
// DACL first (its owner may always change that).
void RemoveSourceKey() {
  if (const UniqueKey key = OpenSourceKey(WRITE_DAC)) {
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, &open);
  }
  if (const UniqueKey key = OpenSourceKey(KEY_ALL_ACCESS)) RegDeleteTreeW(key.Get(), nullptr);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, KEY_WOW64_64KEY, 0);
}

UniqueKey CreateSourceKey() {
  UniqueKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
    return UniqueKey();
  }
  return key;
}

class EventSourceRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSourceKey();
    ASSERT_FALSE(ReadRegistration().exists) << "the source's key is left from elsewhere and cannot be removed";
  }
  void TearDown() override { RemoveSourceKey(); }

  // Registers `program` and checks its report and the key it leaves.
  void ExpectRegistered(const std::wstring& program, const std::string& shownPath) {
    const ChildResult result = RunProgram(program, L"register");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, kIdentity + (kRegistered + shownPath) + "\r\n");
    const Registration r = ReadRegistration();
    ASSERT_TRUE(r.exists);
    EXPECT_EQ(r.messageFileType, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(r.messageFile, program);
    EXPECT_EQ(r.typesType, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(r.types, 7u);  // error, warning, information
    EXPECT_EQ(r.valueCount, 2u);
    EXPECT_EQ(r.subkeyCount, 0u);
  }
};

TEST_F(EventSourceRegistration, RegistersItselfAndUnregistersOnce) {
  const std::wstring program = StagedProgram();
  ASSERT_FALSE(program.empty());
  ExpectRegistered(program, Narrow(program));

  ChildResult result = RunProgram(program, L"unregister");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, std::string(kIdentity) + kRemoved);
  EXPECT_FALSE(ReadRegistration().exists);

  // A source that is not registered is no failure.
  result = RunProgram(program, L"unregister");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, std::string(kIdentity) + kNotRegistered);
  EXPECT_FALSE(ReadRegistration().exists);
}

// The registration names the program that ran, with its whole Unicode path (shown as '?' in its
// ASCII report), and a later registration replaces an earlier one.
TEST_F(EventSourceRegistration, RecordsItsOwnUnicodePathAndReplacesAnEarlierRegistration) {
  const std::wstring staged = StagedProgram();
  ScratchDir scratch;
  const std::wstring folder = scratch.Join(L"Pr\u00fcfung \u20ac\U0001F600");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring copy = folder + L"\\HvEventSource.exe";
  ASSERT_TRUE(CopyFileW(staged.c_str(), copy.c_str(), TRUE)) << GetLastError();

  ExpectRegistered(copy, Narrow(scratch.Path()) + "\\Pr?fung ???\\HvEventSource.exe");
  ExpectRegistered(staged, Narrow(staged));

  EXPECT_TRUE(DeleteFileW(copy.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

// Failures end the program with the Windows error code and leave the key as it was: a key the
// program may not write (everyone may only read it), and a key that cannot be deleted because it
// has a subkey (a key with subkeys is refused with ERROR_ACCESS_DENIED).
// (Wine does not refuse the deletion of a key without DELETE access, so the read-only key serves
// only the registration.)
TEST_F(EventSourceRegistration, RegistrationRefusedAccessEndsWithTheErrorCode) {
  {
    const UniqueKey key = CreateSourceKey();
    ASSERT_TRUE(key);
    alignas(DWORD) BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize));
    alignas(DWORD) BYTE aclBuffer[256];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone));
    SECURITY_DESCRIPTOR readOnly;
    ASSERT_TRUE(InitializeSecurityDescriptor(&readOnly, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&readOnly, TRUE, acl, FALSE));
    ASSERT_EQ(RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &readOnly),
              ERROR_SUCCESS);
  }
  ASSERT_FALSE(OpenSourceKey(KEY_SET_VALUE)) << "the key's security does not refuse writing";

  const ChildResult result = RunProgram(StagedProgram(), L"register");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(result.output, std::string(kIdentity) + "Could not register the event source \"Halvern Installer\": " +
                               "RegCreateKeyExW failed with error 5.\r\n");
  const Registration r = ReadRegistration();
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.valueCount, 0u);
}

TEST_F(EventSourceRegistration, UnregistrationThatFailsEndsWithTheErrorCode) {
  const std::wstring program = StagedProgram();
  ExpectRegistered(program, Narrow(program));
  {
    const UniqueKey key = OpenSourceKey(KEY_CREATE_SUB_KEY);
    ASSERT_TRUE(key);
    UniqueKey subkey;
    ASSERT_EQ(RegCreateKeyExW(key.Get(), L"Added", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WOW64_64KEY,
                              nullptr, subkey.Put(), nullptr),
              ERROR_SUCCESS);
  }

  const ChildResult result = RunProgram(program, L"unregister");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(result.output, std::string(kIdentity) + "Could not unregister the event source \"Halvern Installer\": " +
                               "RegDeleteKeyExW failed with error 5.\r\n");
  const Registration r = ReadRegistration();
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.messageFile, program);
  EXPECT_EQ(r.subkeyCount, 1u);
}

}  // namespace
}  // namespace kesto
