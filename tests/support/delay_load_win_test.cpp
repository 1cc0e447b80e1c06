/*
 * Calls the delay-load hook directly, as the delay-load helper would, and looks at the module
 * handle it answers with. The fixture makes a directory with planted libraries the current one for
 * the length of each test, and afterwards checks that none of them left its ".loaded" marker. A
 * test therefore fails both on a wrong answer and on a planted library that ran unnoticed.
 */
#include "support/delay_load_win.h"

#include <gtest/gtest.h>

#include <string>

#include "common/child_process_win.h"
#include "common/module_paths_win.h"
#include "common/sandbox_win.h"

namespace kesto {
namespace {

using kesto::testing::ModulePath;
using kesto::testing::SystemDirectory;

// Cuts each character to one byte, so only ASCII text comes through unchanged; it serves the
// failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

HMODULE Notify(unsigned notification, const char* library) {
  DelayLoadInfo info = {};
  info.cb = sizeof(info);
  info.szDll = library;
  return reinterpret_cast<HMODULE>(NotifyDelayLoad(notification, &info));
}

// The current directory is where a planted library waits: the hook must take the system's copy of
// a system library and nothing of a name the system directory lacks.
class DelayLoadHook : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, m_previous);
    // One name also exists in the system directory, the other only here, so both the search order
    // and the refusal are put to the test.
    for (const wchar_t* name : {L"msimg32.dll", L"kesto_planted_only.dll"}) {
      ASSERT_TRUE(CopyFileW(testing::BuiltProgramPath(L"planted_marker.dll").c_str(), m_dir.Join(name).c_str(), TRUE));
    }
    ASSERT_TRUE(SetCurrentDirectoryW(m_dir.Path().c_str()));
  }
  void TearDown() override {
    // Windows does not delete a directory that is a process's current one, so it is left here,
    // before m_dir is destroyed.
    SetCurrentDirectoryW(m_previous);
    for (const wchar_t* name : {L"msimg32.dll", L"kesto_planted_only.dll"}) {
      EXPECT_EQ(GetFileAttributesW(m_dir.Join(std::wstring(name) + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
          << "the planted " << Narrow(name) << " was loaded";
    }
  }

  testing::ScratchDir m_dir;
  wchar_t m_previous[MAX_PATH] = {};
};

TEST_F(DelayLoadHook, LoadsASystemLibraryFromTheSystemDirectory) {
  const HMODULE module = Notify(dliNotePreLoadLibrary, "MSIMG32.dll");
  ASSERT_NE(module, nullptr);
  const std::wstring expected = SystemDirectory() + L"\\MSIMG32.dll";
  EXPECT_EQ(CompareStringOrdinal(ModulePath(module).c_str(), -1, expected.c_str(), -1, TRUE), CSTR_EQUAL)
      << Narrow(ModulePath(module));
  FreeLibrary(module);
}

TEST_F(DelayLoadHook, TakesNothingFromElsewhereAndKeepsTheLastError) {
  // An arbitrary value that a failed load inside the hook would overwrite.
  SetLastError(1234);
  EXPECT_EQ(Notify(dliNotePreLoadLibrary, "kesto_planted_only.dll"), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(GetModuleHandleW(L"kesto_planted_only.dll"), nullptr);
}

TEST_F(DelayLoadHook, AnswersOnlyThePreLoadNotificationForAPlainName) {
  struct Case {
    unsigned notification;
    const char* library;
  };
  const std::string tooLong = std::string(70, 'a') + ".dll";
  // The first three pair a good name with other notifications; the rest pair the pre-load
  // notification with a name that is missing, has a path or drive part, holds a control or
  // non-ASCII character, or is too long (74 characters).
  const Case cases[] = {
      {dliStartProcessing, "MSIMG32.dll"},
      {dliNotePreGetProcAddress, "MSIMG32.dll"},
      {dliFailLoadLib, "MSIMG32.dll"},
      {dliNotePreLoadLibrary, nullptr},
      {dliNotePreLoadLibrary, ""},
      {dliNotePreLoadLibrary, "."},
      {dliNotePreLoadLibrary, ".."},
      {dliNotePreLoadLibrary, "..\\MSIMG32.dll"},
      {dliNotePreLoadLibrary, "sub/MSIMG32.dll"},
      {dliNotePreLoadLibrary, "C:MSIMG32.dll"},
      {dliNotePreLoadLibrary, "MSIMG32\xC4.dll"},
      {dliNotePreLoadLibrary, "MSIMG32\t.dll"},
      {dliNotePreLoadLibrary, tooLong.c_str()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Notify(c.notification, c.library), nullptr)
        << "notification " << c.notification << ", library " << (c.library ? c.library : "(null)");
  }
  EXPECT_EQ(NotifyDelayLoad(dliNotePreLoadLibrary, nullptr), nullptr);
}

}  // namespace
}  // namespace kesto
