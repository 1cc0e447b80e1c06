// The product's uninstaller as Windows starts it from an uninstall entry: it carries out the
// journal stored in the entry (or in the parameter file the entry names) and nothing else. The
// entries are made by the test under a name of its own; the pending-rename list of the prefix, to
// which the uninstaller adds what it removes at the next restart, is put back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/test_text.h"
#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "e2e/installation_state.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::Narrow;
using testing::QuoteArgument;
using testing::RunChild;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

void WriteBytes(const std::wstring& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return bytes;
}

std::wstring Entry(const wchar_t* parameter, const std::wstring& value) {
  return L" \"-" + std::wstring(parameter) + value + L"\"";
}

class UninstallerRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    keyName = L"HalvernKestoTest-" + std::to_wstring(GetCurrentProcessId());
    install = dir.Join(L"Kesto");
    ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((install + L"\\bin").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"..\\product\\stage\\uninst.exe").c_str(),
                          (install + L"\\uninst.exe").c_str(), FALSE));
    WriteBytes(install + L"\\Kesto.exe", "program");
    WriteBytes(install + L"\\bin\\KestoCore.dll", "library");
    WriteBytes(install + L"\\readonly.ini", "settings", FILE_ATTRIBUTE_READONLY);
  }
  void TearDown() override {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstall + keyName).c_str());
    SetFileAttributesW((install + L"\\readonly.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  // The journal of this installation: the directories, the files, the entry.
  std::wstring Journal() const {
    return Entry(L"workDir=", install) + Entry(L"killProc=", install + L"\\Kesto.exe") +
           Entry(L"delDir=", install) + Entry(L"delDir=", install + L"\\bin") +
           Entry(L"delFile=", install + L"\\uninst.exe") + Entry(L"delFile=", install + L"\\Kesto.exe") +
           Entry(L"delFile=", install + L"\\bin\\KestoCore.dll") + Entry(L"delFile=", install + L"\\readonly.ini") +
           Entry(L"delRegKey=HKEY_LOCAL_MACHINE\\", kUninstall + keyName);
  }
  void RegisterEntry(const std::wstring& uninstallParam) const {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (kUninstall + keyName).c_str(), L"UninstallParam", REG_SZ,
                              uninstallParam.c_str(), static_cast<DWORD>((uninstallParam.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  bool EntryExists() const { return e2e::MachineKeyExists(kUninstall + keyName); }
  testing::ChildResult RunUninstaller() const {
    return RunChild(QuoteArgument(install + L"\\uninst.exe") + L" \"" + keyName + L"\"", 60000);
  }

  // Outside the user's folders: the uninstaller never leaves anything for the restart in them.
  testing::ScratchDir dir{testing::ScratchPlace::kOutsideUserFolders};
  testing::RealPendingRenamesKeeper pendingRenames;
  std::wstring keyName;
  std::wstring install;
};

// What the journal names goes: the files now, its own file at the restart, the entry last. A file
// the journal does not name stays, and so do the directories that hold it.
TEST_F(UninstallerRemoval, RemovesWhatTheJournalNamesAndNothingElse) {
  WriteBytes(dir.Join(L"Kesto-notes.txt"), "not the installation's");
  WriteBytes(install + L"\\bin\\user.dat", "the user's");
  RegisterEntry(Journal());
  const testing::RawPendingRenames before = testing::ReadRealPendingRenames();

  const auto result = RunUninstaller();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_EQ(result.output, "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
                           "Removing Halvern Kesto (" + Narrow(keyName) + ")\r\n"
                           "Kept directory " + Narrow(install) + "\\bin: it holds files the installation did not "
                           "write.\r\nKept directory " + Narrow(install) + ": it holds files the installation did "
                           "not write.\r\nRemoved 3 files and 0 directories.\r\n"
                           "Removed at the next restart: " + Narrow(install) + "\\uninst.exe\r\n"
                           "Halvern Kesto was removed.\r\n");
  EXPECT_FALSE(EntryExists());
  const std::map<std::wstring, std::string> left = testing::FileTree(dir.Path());
  EXPECT_EQ(left, (std::map<std::wstring, std::string>{{L"Kesto-notes.txt", "not the installation's"},
                                                       {L"Kesto\\", ""},
                                                       {L"Kesto\\bin\\", ""},
                                                       {L"Kesto\\bin\\user.dat", "the user's"},
                                                       {L"Kesto\\uninst.exe", left.at(L"Kesto\\uninst.exe")}}));
  // Its own file is deleted at the restart (an empty target).
  std::vector<std::wstring> added = testing::PendingEntriesOf(testing::ReadRealPendingRenames());
  const std::size_t old = testing::PendingEntriesOf(before).size();
  ASSERT_GE(added.size(), old);
  added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(old));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added[0].ends_with(install + L"\\uninst.exe"));
  EXPECT_EQ(added[1], L"");
}

// A long journal lives in the parameter file (a hidden system file of the installation) that the
// entry names; the parameter file is one of the files it deletes.
TEST_F(UninstallerRemoval, ReadsTheParameterFile) {
  const std::wstring paramFile = install + L"\\UninstallParam";
  const std::wstring journal = Journal() + Entry(L"delFile=", paramFile);
  WriteBytes(paramFile, Utf16Bytes(journal), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  RegisterEntry(Entry(L"paramFile=", paramFile));

  const auto result = RunUninstaller();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_NE(result.output.find("Removed 4 files and 1 directories.\r\nRemoved at the next restart: " +
                               Narrow(install) + "\\uninst.exe\r\nRemoved at the next restart: " + Narrow(install) +
                               "\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(EntryExists());
  const auto left = testing::FileTree(dir.Path());
  EXPECT_EQ(left.size(), 2u) << testing::Printable(testing::FileTreeWithAttributes(dir.Path()));
  EXPECT_EQ(left.count(L"Kesto\\uninst.exe"), 1u);
}

// An installation in the user's temporary folder (only "-force" puts one there): what could only go
// at the next restart stays, since the deletion would run as the system and the user may put a link
// in its place meanwhile. The entry stays too, so that the removal can be started again.
TEST_F(UninstallerRemoval, NothingInTheUsersFoldersIsLeftForTheRestart) {
  testing::ScratchDir userFolder;
  const std::wstring userInstall = userFolder.Join(L"Kesto");
  ASSERT_TRUE(CreateDirectoryW(userInstall.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"..\\product\\stage\\uninst.exe").c_str(),
                        (userInstall + L"\\uninst.exe").c_str(), FALSE));
  RegisterEntry(Entry(L"workDir=", userInstall) + Entry(L"delFile=", userInstall + L"\\uninst.exe") +
                Entry(L"delRegKey=HKEY_LOCAL_MACHINE\\", kUninstall + keyName));
  const testing::RawPendingRenames before = testing::ReadRealPendingRenames();

  const auto result = RunChild(QuoteArgument(userInstall + L"\\uninst.exe") + L" \"" + keyName + L"\"", 60000);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0x100000u) << result.output;
  EXPECT_NE(result.output.find("Not deleted at the next restart (it lies in a folder that a standard user can change): " +
                               Narrow(userInstall) + "\\uninst.exe.\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(EntryExists());
  EXPECT_EQ(testing::ReadRealPendingRenames(), before);
}

// The journal may name only what lies in the installation: a file, a folder, a program and a
// registry key elsewhere (a journal in a parameter file inside an installation anyone could
// change) are skipped with a line each and stay as they were.
TEST_F(UninstallerRemoval, NothingOutsideTheInstallationIsTouched) {
  const std::wstring victim = dir.Join(L"victim.txt");
  WriteBytes(victim, "not the installation's");
  const std::wstring victimFolder = dir.Join(L"VictimFolder");
  ASSERT_TRUE(CreateDirectoryW(victimFolder.c_str(), nullptr));
  const std::wstring victimKey = L"SOFTWARE\\KestoTests\\Victim-" + std::to_wstring(GetCurrentProcessId());
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, victimKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(created);
  const std::wstring program = BuiltProgramPath(L"exit_with.exe");
  RegisterEntry(Journal() + Entry(L"delFile=", victim) + Entry(L"delDir=", victimFolder) +
                Entry(L"killProc=", program) + Entry(L"delRegKey=HKEY_LOCAL_MACHINE\\", victimKey));

  const auto result = RunUninstaller();
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, victimKey.c_str());
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  for (const std::string& line :
       {"Skipped file outside the installation: " + Narrow(victim), "Skipped program outside the installation: " +
        Narrow(program), "Skipped directory outside the installation: " + Narrow(victimFolder),
        "Skipped registry key outside the installation: " + Narrow(victimKey)}) {
    EXPECT_NE(result.output.find(line + "\r\n"), std::string::npos) << line << "\n" << result.output;
  }
  EXPECT_EQ(testing::ReadTestFile(victim), "not the installation's");
  EXPECT_NE(GetFileAttributesW(victimFolder.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(EntryExists());
}

// The parameter file goes after the entry: a removal that cannot delete the entry (here it has a
// subkey) leaves both, and can be started again.
TEST_F(UninstallerRemoval, TheParameterFileOutlivesAnEntryThatStays) {
  const std::wstring paramFile = install + L"\\UninstallParam";
  WriteBytes(paramFile, Utf16Bytes(Journal() + Entry(L"delFile=", paramFile)), FILE_ATTRIBUTE_HIDDEN);
  RegisterEntry(Entry(L"paramFile=", paramFile));
  HKEY blocker = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kUninstall + keyName + L"\\Blocker").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &blocker, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(blocker);

  const auto failed = RunUninstaller();
  EXPECT_EQ(failed.exitCode, 0x100000u) << failed.output;
  EXPECT_TRUE(EntryExists());
  EXPECT_NE(GetFileAttributesW(paramFile.c_str()), INVALID_FILE_ATTRIBUTES) << failed.output;

  // Once the entry can go, the removal started again finds its journal and finishes.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kUninstall + keyName + L"\\Blocker").c_str());
  const auto again = RunUninstaller();
  EXPECT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_FALSE(EntryExists());
  EXPECT_EQ(GetFileAttributesW(paramFile.c_str()), INVALID_FILE_ATTRIBUTES) << again.output;
}

// An entry whose journal cannot be read removes nothing and stays.
TEST_F(UninstallerRemoval, DamagedJournalRemovesNothing) {
  for (const std::wstring& value : {std::wstring(L" \"-delFile=") + install + L"\\Kesto.exe",
                                    Entry(L"paramFile=", install + L"\\missing")}) {
    RegisterEntry(value);
    const auto before = testing::FileTree(dir.Path());
    const auto result = RunUninstaller();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0x100000u) << result.output;
    EXPECT_NE(result.output.find("nothing was removed.\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(testing::FileTree(dir.Path()), before);
    EXPECT_TRUE(EntryExists());
  }
}

}  // namespace
}  // namespace kesto
