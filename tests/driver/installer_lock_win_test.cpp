// The installer lock with real files in a Common Files directory of the test's own: the maker's
// folder, the lock file held without sharing, the waiting of an interactive run and the failures.
#include "driver/installer_lock_win.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <functional>
#include <optional>
#include <string>

#include "common/operations_fixture_win.h"
#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// The access list of security attributes as SDDL text.
std::u16string DaclText(const SECURITY_ATTRIBUTES* attributes) {
  LPWSTR text = nullptr;
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return u"<none>";
  }
  std::u16string result(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return result;
}

// The system's calls, but Common Files is the test's folder and waiting runs the test's step.
// The access lists the folder and the lock file are made with are kept (Wine keeps none on files).
class TestLockCalls : public InstallerLockCalls {
 public:
  BOOL MakeDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const override {
    folderAcl = DaclText(attributes);
    return InstallerLockCalls::MakeDirectory(path, attributes);
  }
  HANDLE CreateLockFile(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const override {
    fileAcl = DaclText(attributes);
    return InstallerLockCalls::CreateLockFile(path, attributes);
  }
  HRESULT CommonFilesDirectory(wchar_t* buffer) const override {
    if (FAILED(result)) return result;
    wcsncpy(buffer, commonFiles.c_str(), kCommonFilesBufferSize - 1);
    return result;
  }
  void Wait(DWORD milliseconds) const override {
    ++waits;
    EXPECT_EQ(milliseconds, kLockRetryMilliseconds);
    if (onWait) onWait(waits);
  }

  std::wstring commonFiles;
  HRESULT result = S_OK;
  mutable int waits = 0;
  std::function<void(int wait)> onWait;
  mutable std::u16string folderAcl;
  mutable std::u16string fileAcl;
};

// Another installer: the lock file held open without sharing.
class OtherHolder : public testing::HeldFile {
 public:
  explicit OtherHolder(const std::wstring& path)
      : HeldFile(path, CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE | DELETE) {}
  bool Holds() const { return Held(); }
};

class InstallerLockTest : public testing::OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    lockCalls.commonFiles = dir.Path();
  }
  std::wstring Folder() const { return dir.Join(L"Halvern"); }
  std::wstring LockFile() const { return dir.Join(L"Halvern\\HalvernInstaller.lock"); }
  static bool Exists(const std::wstring& path) { return testing::Exists(path); }

  // The InstallError or SilentExit that ended the attempt to take the lock; nothing when it was taken.
  struct Ending {
    std::uint32_t code = 0;
    std::u16string text;
    bool silent = false;
  };
  std::optional<Ending> TakeAndRelease() {
    try {
      InstallerLock lock(prompt, lockCalls);
      EXPECT_EQ(lock.LockFilePath(), U16(LockFile()));
      EXPECT_TRUE(Exists(LockFile()));
      return std::nullopt;
    } catch (const InstallError& e) {
      return Ending{e.ExitCode(), std::u16string(e.Description()), false};
    } catch (const SilentExit& e) {
      return Ending{e.exitCode, u"", true};
    }
  }

  TestLockCalls lockCalls;
};

TEST_F(InstallerLockTest, MakesTheFolderAndRemovesTheLockFileOnRelease) {
  EXPECT_FALSE(TakeAndRelease().has_value());
  EXPECT_TRUE(Exists(Folder()));
  // Released: the file is gone, also its renamed form.
  EXPECT_FALSE(Exists(LockFile()));
  EXPECT_FALSE(Exists(dir.Join(L"Halvern\\HalvernInstaller.tmp")));
  EXPECT_EQ(Output(), u"");
  EXPECT_EQ(lockCalls.waits, 0);
}

// A user who could open the lock file could hold it and stop every installation: only
// Administrators and LocalSystem get any right on it, also through what the folder passes on.
TEST_F(InstallerLockTest, OnlyAdministratorsAndTheSystemMayOpenTheLockFile) {
  EXPECT_FALSE(TakeAndRelease().has_value());
  EXPECT_EQ(lockCalls.fileAcl, u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  EXPECT_EQ(lockCalls.folderAcl, u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;GXGR;;;AU)");
}

TEST_F(InstallerLockTest, ALockFileWithoutHolderDoesNotBlock) {
  ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
  { OtherHolder leftOver(LockFile()); }
  ASSERT_TRUE(Exists(LockFile()));
  EXPECT_FALSE(TakeAndRelease().has_value());
  EXPECT_FALSE(Exists(LockFile()));
}

TEST_F(InstallerLockTest, UnattendedRunEndsAtOnceWhenTheLockIsHeld) {
  ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
  OtherHolder other(LockFile());
  ASSERT_TRUE(other.Holds());
  const auto ending = TakeAndRelease();
  ASSERT_TRUE(ending.has_value());
  EXPECT_FALSE(ending->silent);
  EXPECT_EQ(ending->code, exit_code::kAnotherInstallerRunning);
  EXPECT_EQ(ending->text, u"Another installation of Halvern software is currently in progress.");
  EXPECT_EQ(lockCalls.waits, 0);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(Output(), u"");
}

TEST_F(InstallerLockTest, InteractiveRunAsksOnceThenWaitsWithADotPerAttempt) {
  State().m_interactive = true;
  prompts.answer = kIdYes;
  ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
  OtherHolder other(LockFile());
  ASSERT_TRUE(other.Holds());
  lockCalls.onWait = [&](int wait) {
    // Silent after the first attempt; the question comes with the second.
    if (wait == 1) {
      EXPECT_TRUE(prompts.shown.empty());
    }
    if (wait == 4) other.Release();
  };
  EXPECT_FALSE(TakeAndRelease().has_value());
  EXPECT_EQ(lockCalls.waits, 4);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].first, kMbYesNo | kMbIconWarning);
  EXPECT_EQ(prompts.shown[0].second,
            u"The installer cannot run while another Halvern installation is in progress.\nDo you wish to wait until "
            u"the other installation completes?");
  EXPECT_EQ(Output(), u"Waiting for another Halvern installation to complete...\n");
}

TEST_F(InstallerLockTest, InteractiveUserWhoDoesNotWaitEndsTheRunSilently) {
  State().m_interactive = true;
  prompts.answer = kIdNo;
  ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
  OtherHolder other(LockFile());
  const auto ending = TakeAndRelease();
  ASSERT_TRUE(ending.has_value());
  EXPECT_TRUE(ending->silent);
  EXPECT_EQ(ending->code, exit_code::kAnotherInstallerRunning);
  EXPECT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(lockCalls.waits, 1);
  EXPECT_EQ(Output(), u"");
}

TEST_F(InstallerLockTest, FailuresToMakeTheLockAre151) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::u16string()> text;
  };
  const Case cases[] = {
      {"CommonFilesUnknown", [this] { lockCalls.result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED); },
       [] {
         return u"Failed to locate the \"Common Files\" directory.\n" +
                std::u16string(WinApiError(ERROR_ACCESS_DENIED, u"SHGetFolderPath()").Description());
       }},
      {"FolderCannotBeMade", [this] { lockCalls.commonFiles = dir.Join(L"missing"); },
       [this] {
         return u"Failed to create directory \"" + Path(L"missing\\Halvern") + u"\"\n" +
                std::u16string(WinApiError(ERROR_PATH_NOT_FOUND, u"CreateDirectory()").Description());
       }},
      {"LockFileIsAFolder",
       [this] {
         CreateDirectoryW(Folder().c_str(), nullptr);
         CreateDirectoryW(LockFile().c_str(), nullptr);
       },
       [this] {
         return u"Failed to create lock file \"" + U16(LockFile()) + u"\":\n" +
                std::u16string(WinApiError(ERROR_ACCESS_DENIED).Description());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lockCalls.commonFiles = dir.Path();
    lockCalls.result = S_OK;
    c.arrange();
    const auto ending = TakeAndRelease();
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->code, exit_code::kLockFileFailed);
    EXPECT_EQ(ending->text, c.text());
    RemoveDirectoryW(LockFile().c_str());
    RemoveDirectoryW(Folder().c_str());
  }
}

}  // namespace
}  // namespace kesto
