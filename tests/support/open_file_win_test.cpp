/*
 * Checks the operations on a file that is already open: finding its path, renaming it, marking it
 * for deletion, and deleting it so that its name is free at once. They reach Windows through a
 * table of calls, which a test class overrides to force failures, act as a system before Windows
 * 6.0, and record what is passed. Unless told otherwise the overrides forward to the real system,
 * so the effects are checked on real files in a scratch directory.
 */
#include "support/open_file_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/exceptions.h"
#include "support/file_system_win.h"

namespace kesto {
namespace {

using testing::ScratchDir;

// A handle that can be renamed and deleted, shared for reading and deleting.
HANDLE OpenDeletable(const std::wstring& path, DWORD disposition = CREATE_ALWAYS) {
  // Without FILE_SHARE_DELETE nobody else could open the file for deletion, and a second opener
  // must itself share writing because this handle has write access. CREATE_ALWAYS leaves the file
  // empty even if it existed.
  return CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

std::u16string Extended(const std::u16string& path) { return u"\\\\?\\" + path; }

// The final-path call fails; the object name is answered as Windows gives it (a volume device)
// or as this platform gives it, or the query fails.
class Calls : public OpenFileCalls {
 public:
  bool IsWindows6OrLater() const override { return windows6; }
  DWORD FinalPathName(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) const override {
    ++finalPathCalls;
    // The Windows function reports failure as a return of 0 with the reason in the last error, so
    // both are imitated. The call has already been counted.
    if (finalPathError != 0) {
      SetLastError(finalPathError);
      return 0;
    }
    return OpenFileCalls::FinalPathName(file, buffer, size, flags);
  }
  LONG NtQueryObject(HANDLE handle, ULONG infoClass, PVOID buffer, ULONG size, PULONG returned) const override {
    ++objectNameCalls;
    // A forced status wins over everything else; without one, an empty windowsObjectName passes
    // the query on to the system.
    if (objectNameStatus != 0) return objectNameStatus;
    if (windowsObjectName.empty()) return OpenFileCalls::NtQueryObject(handle, infoClass, buffer, size, returned);
    // UNICODE_STRING followed by the text, as the system lays it out.
    struct Name {
      USHORT length;
      USHORT maximumLength;
      const wchar_t* buffer;
    };
    // Size in bytes: the header, the text, and one more character for the null.
    const ULONG needed = static_cast<ULONG>(sizeof(Name) + (windowsObjectName.size() + 1) * 2);
    *returned = needed;
    // 0xC0000004 is STATUS_INFO_LENGTH_MISMATCH. The needed size is written before this return, so
    // that the caller can learn how much to allocate.
    if (size < needed) return static_cast<LONG>(0xC0000004);
    auto* name = static_cast<Name*>(buffer);
    // The text follows the header in the caller's own buffer, and name->buffer points there, so
    // the name is valid only as long as that buffer.
    auto* text = reinterpret_cast<wchar_t*>(name + 1);
    windowsObjectName.copy(text, windowsObjectName.size());
    // std::wstring::copy adds no terminating null.
    text[windowsObjectName.size()] = 0;
    // Both lengths are in bytes; the first leaves out the null and the second includes it.
    name->length = static_cast<USHORT>(windowsObjectName.size() * 2);
    name->maximumLength = name->length + 2;
    name->buffer = text;
    return 0;
  }
  BOOL SetFileInformationByHandle(HANDLE file, int infoClass, LPVOID buffer, DWORD size) const override {
    // Copied before the call is passed on, so a rename that fails is recorded as well.
    blocks.push_back(std::string(static_cast<const char*>(buffer), size));
    return OpenFileCalls::SetFileInformationByHandle(file, infoClass, buffer, size);
  }
  LONG NtSetInformationFile(HANDLE file, PVOID buffer, ULONG size, ULONG infoClass) const override {
    ntClasses.push_back(infoClass);
    return OpenFileCalls::NtSetInformationFile(file, buffer, size, infoClass);
  }

  bool windows6 = true;
  DWORD finalPathError = 0;
  LONG objectNameStatus = 0;
  std::wstring windowsObjectName;
  // The counters and records are mutable because the overridden methods are const.
  mutable int finalPathCalls = 0;
  mutable int objectNameCalls = 0;
  mutable std::vector<std::string> blocks;
  mutable std::vector<ULONG> ntClasses;
};

// Gives the device behind a drive letter, in the style of "\Device\HarddiskVolume1". The array
// starts zeroed, so a failed query gives an empty string.
std::wstring DeviceOf(wchar_t letter) {
  const wchar_t name[3] = {letter, L':', 0};
  wchar_t device[MAX_PATH] = {};
  QueryDosDeviceW(name, device, MAX_PATH);
  return device;
}

TEST(GetOpenFilePath, FromTheFinalPathCall) {
  ScratchDir dir;
  const std::wstring longName(200, L'n');  // longer than the first buffer
  for (const std::wstring& name : {std::wstring(L"file.txt"), longName}) {
    const HANDLE file = OpenDeletable(dir.Join(name));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Calls calls;
    EXPECT_EQ(GetOpenFilePath(file, calls), Extended(dir.Join16(name)));
    // The object name is a fallback and is not queried when the final-path call succeeds.
    EXPECT_EQ(calls.objectNameCalls, 0);
    CloseHandle(file);
  }
}

TEST(GetOpenFilePath, FallsBackToTheObjectName) {
  ScratchDir dir;
  // An object name longer than the first 528 bytes.
  const std::wstring longName = std::wstring(150, L'd') + L"\\" + std::wstring(150, L'n');
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + dir.Join(std::wstring(150, L'd'))).c_str(), nullptr));
  // 150 + 1 + 150 characters already exceed MAX_PATH before the directory is added, so the file
  // can be created only with the extended-length prefix.
  const HANDLE file = OpenDeletable(L"\\\\?\\" + dir.Join(longName));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::wstring path = dir.Join(longName);
  // The replacement below takes path[0] as the drive letter and cuts off two characters, which is
  // right only for a path that begins with a drive.
  ASSERT_EQ(path[1], L':');

  // The name Windows gives (the volume's device), mapped back through this system's drives.
  Calls calls;
  calls.finalPathError = ERROR_NOT_SUPPORTED;
  calls.windowsObjectName = DeviceOf(path[0]) + path.substr(2);
  EXPECT_EQ(GetOpenFilePath(file, calls), Extended(dir.Join16(longName)));
  EXPECT_EQ(calls.finalPathCalls, 1);
  EXPECT_EQ(calls.objectNameCalls, 2);  // grown once

  // Before Windows 6.0 the object name is the only way.
  calls.windows6 = false;
  calls.finalPathCalls = 0;
  EXPECT_EQ(GetOpenFilePath(file, calls), Extended(dir.Join16(longName)));
  EXPECT_EQ(calls.finalPathCalls, 0);

  // This platform names objects under "\??\", which no device matches: the object manager's form.
  Calls platform;
  platform.finalPathError = ERROR_NOT_SUPPORTED;
  EXPECT_EQ(GetOpenFilePath(file, platform), u"\\\\?\\GLOBALROOT\\??\\" + dir.Join16(longName));
  CloseHandle(file);
}

TEST(GetOpenFilePath, BothWaysFailing) {
  ScratchDir dir;
  const HANDLE file = OpenDeletable(dir.Join(L"f"));
  Calls calls;
  // When both ways fail, the error of the first one is reported and the status of the fallback is
  // dropped.
  calls.finalPathError = ERROR_ACCESS_DENIED;
  calls.objectNameStatus = static_cast<LONG>(0xC0000022);
  try {
    GetOpenFilePath(file, calls);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.CallName(), u"GetFinalPathNameByHandle()");
  }
  // Now the final-path call is not tried, so the status of the object name query is the failure
  // that surfaces.
  calls.windows6 = false;
  try {
    GetOpenFilePath(file, calls);
    FAIL();
  } catch (const NtStatusError& e) {
    EXPECT_EQ(e.Code(), 0xC0000022u);
  }
  CloseHandle(file);
}

TEST(RenameOpenFile, RenamesThroughTheHandle) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"taken"), "other"));
  const HANDLE file = OpenDeletable(dir.Join(L"old"));
  Calls calls;
  RenameOpenFile(file, dir.Join16(L"new"), false, nullptr, calls);
  EXPECT_FALSE(FileExists(dir.Join16(L"old")));
  EXPECT_TRUE(FileExists(dir.Join16(L"new")));

  // The block: replace flag, root directory, length in bytes, name and a terminating null.
  ASSERT_EQ(calls.blocks.size(), 1u);
  const std::string& block = calls.blocks[0];
  const std::u16string expectedName = dir.Join16(L"new");
  // The size is counted from the offset of the name and not from sizeof, which includes a
  // one-character array and padding: in a 64-bit build the offset is 20 and sizeof is 24.
  const std::size_t offset = offsetof(FILE_RENAME_INFO, FileName);
  ASSERT_EQ(block.size(), offset + 2 * (expectedName.size() + 1));
  const auto* info = reinterpret_cast<const FILE_RENAME_INFO*>(block.data());
  EXPECT_FALSE(info->ReplaceIfExists);
  EXPECT_EQ(info->RootDirectory, nullptr);
  // The length leaves out the terminating null although the block contains it.
  EXPECT_EQ(info->FileNameLength, expectedName.size() * 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data() + offset), expectedName.size() + 1),
            expectedName + u'\0');

  try {
    RenameOpenFile(file, dir.Join16(L"taken"), false, nullptr, calls);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(e.CallName(), u"SetFileInformationByHandle(FileRenameInfo)");
  }
  // The refused rename left the handle usable and the file under "new", so the same handle can try
  // again with replacement.
  RenameOpenFile(file, dir.Join16(L"taken"), true, nullptr, calls);
  EXPECT_FALSE(FileExists(dir.Join16(L"new")));
  CloseHandle(file);
  // The renamed file was created empty, so an empty text proves that it took the place of the one
  // holding "other".
  EXPECT_EQ(testing::ReadTestFile(dir.Join(L"taken")), "");
}

TEST(RenameOpenFile, RelativeAndReservedTargetsAreMadeFull) {
  ScratchDir dir;
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  const HANDLE file = OpenDeletable(dir.Join(L"old"));
  Calls calls;
  // No directory "sub" exists; "sub\.." is removed from the text before the system sees the name.
  RenameOpenFile(file, u"sub\\..\\renamed", false, nullptr, calls);
  EXPECT_TRUE(FileExists(dir.Join16(L"renamed")));
  const std::string& block = calls.blocks.back();
  // This constructor reads up to the null, so it relies on the block being terminated.
  const std::u16string name(reinterpret_cast<const char16_t*>(block.data() + offsetof(FILE_RENAME_INFO, FileName)));
  EXPECT_EQ(name, dir.Join16(L"renamed"));

  // A reserved name can only be reached in extended-length form.
  RenameOpenFile(file, dir.Join16(L"aux.txt"), false, nullptr, calls);
  // The rename appended to calls.blocks, which may have moved its elements, so the earlier
  // reference must not be used any more.
  const std::string& reserved = calls.blocks.back();
  const std::u16string reservedName(
      reinterpret_cast<const char16_t*>(reserved.data() + offsetof(FILE_RENAME_INFO, FileName)));
  EXPECT_EQ(reservedName, Extended(dir.Join16(L"aux.txt")));
  CloseHandle(file);
  // Windows does not remove a directory that is a process's current one, so the test leaves it
  // before dir goes out of scope.
  SetCurrentDirectoryW(L"C:\\");
}

TEST(RenameOpenFile, BeforeWindows6ThroughTheNativeCall) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"taken"), "other"));
  const HANDLE file = OpenDeletable(dir.Join(L"old"));
  Calls calls;
  calls.windows6 = false;
  RenameOpenFile(file, dir.Join16(L"new"), false, nullptr, calls);
  EXPECT_TRUE(FileExists(dir.Join16(L"new")));
  // SetFileInformationByHandle exists from Windows 6.0 on, so the older route must not touch it.
  EXPECT_TRUE(calls.blocks.empty());
  // Class 10 is FileRenameInformation.
  EXPECT_EQ(calls.ntClasses, std::vector<ULONG>{10});
  try {
    RenameOpenFile(file, dir.Join16(L"taken"), false, nullptr, calls);
    FAIL();
  } catch (const NtStatusError& e) {
    EXPECT_EQ(e.Code(), 0xC0000035u);  // STATUS_OBJECT_NAME_COLLISION
    EXPECT_EQ(e.CallName(), u"NtSetInformationFile(FileRenameInformation)");
  }
  // Marked for deletion the same way.
  SetDeleteDisposition(file, true, calls);
  // Class 13 is FileDispositionInformation.
  EXPECT_EQ(calls.ntClasses.back(), 13u);
  CloseHandle(file);
  // The refused rename left the file under "new", and closing its last handle carries out the
  // deletion.
  EXPECT_FALSE(FileExists(dir.Join16(L"new")));
}

TEST(SetDeleteDisposition, MarksAndUnmarks) {
  ScratchDir dir;
  HANDLE file = OpenDeletable(dir.Join(L"kept"));
  SetDeleteDisposition(file, true);
  // The mark takes effect when the last handle closes, so withdrawing it before then keeps the
  // file.
  SetDeleteDisposition(file, false);
  CloseHandle(file);
  EXPECT_TRUE(FileExists(dir.Join16(L"kept")));

  file = OpenDeletable(dir.Join(L"gone"));
  SetDeleteDisposition(file, true);
  CloseHandle(file);
  EXPECT_FALSE(FileExists(dir.Join16(L"gone")));

  // A handle without DELETE access cannot be marked.
  file = CreateFileW(dir.Join(L"plain").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  try {
    SetDeleteDisposition(file, true);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.CallName(), u"SetFileInformationByHandle(FileDispositionInfo)");
  }
  CloseHandle(file);
}

TEST(DeleteOpenFileAndClose, FreesTheNameAtOnce) {
  struct Case {
    const wchar_t* name;
    const wchar_t* temporary;
  };
  // The temporary name replaces the last extension with ".tmp": "a.b.lock" gives "a.b.tmp". A dot
  // at the very start does not begin an extension, so ".lock" gives ".lock.tmp", and a name
  // without a dot simply gets ".tmp" added.
  for (const Case& c : {Case{L"a.b.lock", L"a.b.tmp"}, Case{L".lock", L".lock.tmp"},
                        Case{L"HalvernInstaller.lock", L"HalvernInstaller.tmp"}, Case{L"plain", L"plain.tmp"}}) {
    ScratchDir dir;
    const HANDLE file = OpenDeletable(dir.Join(c.name));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A second holder keeps the file alive, so the renamed file can be seen.
    const HANDLE other = CreateFileW(dir.Join(c.name).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteOpenFileAndClose(file));
    EXPECT_FALSE(IsOpenHandle(file));
    // The old name is free while the file still exists under the temporary one. Without the rename
    // it would stay taken until the other holder closed.
    EXPECT_FALSE(FileExists(dir.Join16(c.name))) << ToUtf8ForTest(dir.Join16(c.name));
    EXPECT_TRUE(FileExists(dir.Join16(c.temporary))) << ToUtf8ForTest(dir.Join16(c.temporary));
    CloseHandle(other);
    // The file was already marked for deletion, so it goes with its last handle.
    EXPECT_FALSE(FileExists(dir.Join16(c.temporary)));
  }
}

TEST(DeleteOpenFileAndClose, ATakenTemporaryNameKeepsTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(testing::WriteTestFile(dir.Join(L"a.b.tmp"), "someone else's"));
  const HANDLE file = OpenDeletable(dir.Join(L"a.b.lock"));
  // The result is true and the handle is closed even though the file was neither renamed nor
  // deleted, so a caller cannot take true to mean that the file is gone.
  EXPECT_TRUE(DeleteOpenFileAndClose(file));
  EXPECT_FALSE(IsOpenHandle(file));
  EXPECT_TRUE(FileExists(dir.Join16(L"a.b.lock")));
  // The rename must not replace an existing file, so the content under the temporary name is
  // unchanged.
  EXPECT_EQ(testing::ReadTestFile(dir.Join(L"a.b.tmp")), "someone else's");
}

}  // namespace
}  // namespace kesto
