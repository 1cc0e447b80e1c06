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
#include "e2e/event_source_key.h"
#include "support/scoped_handle_win.h"

namespace kesto {
namespace {

using namespace e2e;  // the source's key

using testing::BuiltProgramPath;
using testing::ChildResult;
using testing::QuoteArgument;
using testing::RunChild;
using testing::ScratchDir;

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : std::wstring();
}

std::wstring StagedProgram() { return FullPath(BuiltProgramPath(L"..\\product\\stage\\x64\\HvEventSource.exe")); }

ChildResult RunProgram(const std::wstring& program, const wchar_t* request) {
  return RunChild(QuoteArgument(program) + L" " + request, 60000);
}

class EventSourceRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSourceKey();
    ASSERT_FALSE(ReadRegistration().exists) << "the source's key is left from elsewhere and cannot be removed";
  }
  void TearDown() override { RemoveSourceKey(); }

  // Registers `program`, which says nothing, and checks the key it leaves.
  void ExpectRegistered(const std::wstring& program) {
    const ChildResult result = RunProgram(program, L"register");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "");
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
  ExpectRegistered(program);

  ChildResult result = RunProgram(program, L"unregister");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(ReadRegistration().exists);

  // A source that is not registered is no failure.
  result = RunProgram(program, L"unregister");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(ReadRegistration().exists);
}

// The registration names the program that ran, with its whole Unicode path, and a later
// registration replaces an earlier one.
TEST_F(EventSourceRegistration, RecordsItsOwnUnicodePathAndReplacesAnEarlierRegistration) {
  const std::wstring staged = StagedProgram();
  ScratchDir scratch;
  const std::wstring folder = scratch.Join(L"Pr\u00fcfung \u20ac\U0001F600");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring copy = folder + L"\\HvEventSource.exe";
  ASSERT_TRUE(CopyFileW(staged.c_str(), copy.c_str(), TRUE)) << GetLastError();

  ExpectRegistered(copy);
  ExpectRegistered(staged);

  EXPECT_TRUE(DeleteFileW(copy.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

// Failures end the program with the Windows error code and leave the key as it was: a key the
// program may not write (everyone may only read it), and a key that cannot be deleted because it
// has a subkey (a key with subkeys is refused with ERROR_ACCESS_DENIED).
// (Wine does not refuse the deletion of a key without DELETE access, so the read-only key serves
// only the registration.)
TEST_F(EventSourceRegistration, RegistrationRefusedAccessEndsWithTheErrorCode) {
  ASSERT_TRUE(CreateReadOnlySourceKey());
  ASSERT_FALSE(OpenSourceKey(KEY_SET_VALUE)) << "the key's security does not refuse writing";

  const ChildResult result = RunProgram(StagedProgram(), L"register");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(result.output, std::string("Could not register the event source \"Halvern Installer\": ") +
                               "RegCreateKeyExW failed with error 5.\r\n");
  const Registration r = ReadRegistration();
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.valueCount, 0u);
}

TEST_F(EventSourceRegistration, UnregistrationThatFailsEndsWithTheErrorCode) {
  const std::wstring program = StagedProgram();
  ExpectRegistered(program);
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
  EXPECT_EQ(result.output, std::string("Could not unregister the event source \"Halvern Installer\": ") +
                               "RegDeleteKeyExW failed with error 5.\r\n");
  const Registration r = ReadRegistration();
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.messageFile, program);
  EXPECT_EQ(r.subkeyCount, 1u);
}

}  // namespace
}  // namespace kesto
