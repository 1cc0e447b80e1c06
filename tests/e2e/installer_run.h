#pragma once

// Running the real KestoInstaller.exe as a child: the texts it prints, the Windows version line of
// this prefix, a copy that Wine runs as on Windows XP, and the answering of its message boxes.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_text.h"
#include "common/child_process_win.h"
#include "common/control_text_win.h"
#include "common/dialog_driver_win.h"
#include "common/sandbox_win.h"
#include "driver/usage_text.h"
#include "ui/msg_box_win.h"

namespace kesto::e2e {

using testing::BuiltProgramPath;
using testing::Crlf;
using testing::QuoteArgument;
using testing::RunChild;

inline const std::string kBanner =
    "Installer for Halvern Kesto-9.67-69 - Copyright (C) 2011-2026 Halvern. All rights reserved.\n";
inline const std::wstring kTitle = L"Halvern Kesto 9.67-69 Installer";
inline const std::string kEulaMessage =
    "Missing -acceptEULA parameter to indicate your acceptance of the Halvern Kesto End-User License Agreement. "
    "Please run this installer without parameters to read the EULA, then supply the -acceptEULA parameter for "
    "unattended installation.\n";
inline const std::string kDialogHint =
    "For help with unattended, console-mode installation, run this installer from\n"
    "a PowerShell or Command Prompt window with a \"-?\" parameter.\n";
inline const std::string kVista = "This Halvern software version requires Windows Vista, Windows Server 2008, or newer";
inline const std::string kNote = "Note: Use the -force parameter to continue despite failure\n";
inline const std::string kExtractIntoFile =
    "Creating directory \"C:\\windows\\win.ini\"\nERROR: Creating directory failed: The specified path already "
    "exists and is not a directory.\nAborting...\n\n";

inline std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }
using testing::Wide;

inline std::string NotBuilt(std::string_view step) {
  return "This build of the installer cannot continue: " + std::string(step) + " is not available yet.";
}

inline std::string UsageError(std::string_view message) {
  return "\nUsage error: " + std::string(message) + "\n\n" + Ascii(ShortUsageText());
}

// A copy of the installer, named `name` in `folder`, that carries `payload` instead of the build's
// (embedded by kesto-embed); empty, with the failure reported, when it could not be made.
inline std::wstring InstallerCarrying(const std::vector<std::uint8_t>& payload, const std::wstring& folder,
                                      const std::wstring& name) {
  const std::wstring payloadFile = folder + L"\\" + name + L".lzma";
  if (!testing::WriteTestFile(payloadFile, std::string(payload.begin(), payload.end()))) {
    ADD_FAILURE() << "cannot write the payload";
    return L"";
  }
  const std::wstring program = folder + L"\\" + name;
  const auto embed = RunChild(QuoteArgument(BuiltProgramPath(L"kesto-embed.exe")) + L" " +
                                  QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")) + L" " +
                                  QuoteArgument(payloadFile) + L" " + QuoteArgument(program),
                              120000);
  if (embed.exitCode != 0) {
    ADD_FAILURE() << "kesto-embed failed: " << embed.output;
    return L"";
  }
  return program;
}

// The version line as the kernel and the registry of this prefix give it.
inline std::string VersionLine(bool windowsXp) {
  if (windowsXp) return "Windows version: 5.1.2600 SP3 64-bit\n";
  using RtlGetVersionFn = LONG(NTAPI*)(OSVERSIONINFOEXW*);
  const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  getVersion(&info);
  std::string line = "Windows version: " + std::to_string(info.dwMajorVersion) + "." +
                     std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD ubr = 0;
    DWORD size = sizeof(ubr);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&ubr), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && ubr != 0) {
      line += "." + std::to_string(ubr);
    }
    RegCloseKey(key);
  }
  if (info.wServicePackMajor != 0) line += " SP" + std::to_string(info.wServicePackMajor);
  return line + " 64-bit\n";
}

// A copy of the installer that Wine runs as on Windows XP (a per-program setting of the prefix,
// removed again), to see the installer on a Windows it refuses.
class WindowsXpCopy {
 public:
  WindowsXpCopy() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_name = L"KestoOnXp-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    m_path = std::wstring(temp) + m_name;
    m_key = L"Software\\Wine\\AppDefaults\\" + m_name;
    m_ready = CopyFileW(BuiltProgramPath(L"KestoInstaller.exe").c_str(), m_path.c_str(), FALSE) &&
              RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), L"Version", REG_SZ, L"winxp", 12) == ERROR_SUCCESS;
  }
  ~WindowsXpCopy() {
    RegDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str());
    DeleteFileW(m_path.c_str());
  }
  WindowsXpCopy(const WindowsXpCopy&) = delete;
  WindowsXpCopy& operator=(const WindowsXpCopy&) = delete;
  bool Ready() const { return m_ready; }
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_name, m_path, m_key;
  bool m_ready = false;
};

// One message box the installer is expected to show, and the button the test presses.
struct ExpectedBox {
  std::string text;
  bool icon;
  std::vector<int> buttons;
  int defaultButton;  // 0: none
  int press;
  // Instead of a message box: the installer's main dialog, with the license box ticked or not
  // (`icon`), the default directory in its edit box, cancelled with `press`.
  bool mainDialog = false;
};

struct E2eCase {
  const char* name;
  std::wstring arguments;
  std::string output;  // after the banner and the version line, with "\n" line ends
  std::uint32_t exitCode;
  bool windowsXp = false;
  std::vector<ExpectedBox> boxes = {};
};

inline constexpr int kOk = msg_box_id::kOk;
inline constexpr int kYes = msg_box_id::kYes;
inline constexpr int kNo = msg_box_id::kNo;

inline ExpectedBox ErrorBox(std::string text) { return {std::move(text), true, {kOk}, kOk, kOk}; }
inline ExpectedBox MainDialogCancelled(bool ticked) { return {"", ticked, {}, 0, IDCANCEL, true}; }

// The main dialog as the installer opens it; the problems found are added.
inline void CheckMainDialog(HWND dialog, const ExpectedBox& expected, const std::string& which,
                            std::vector<std::string>& problems) {
  if (testing::WindowText(dialog) != kTitle) problems.push_back(which + "title");
  if (testing::WindowText(GetDlgItem(dialog, 1001)) != L"C:\\Program Files\\Halvern Kesto-9.67") {
    problems.push_back(which + "directory");
  }
  const bool ticked = SendMessageW(GetDlgItem(dialog, 1004), BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (ticked != expected.icon) problems.push_back(which + "license box");
  if ((IsWindowEnabled(GetDlgItem(dialog, 1)) != FALSE) != expected.icon) problems.push_back(which + "main button");
  if (testing::WindowText(GetDlgItem(dialog, 1)) != L"Install") problems.push_back(which + "main button caption");
}

// Answers the child's boxes in order; stops the child when one does not come or differs.
inline void AnswerBoxes(DWORD processId, const std::vector<ExpectedBox>& boxes, std::vector<std::string>& problems) {
  std::vector<int> presses;
  for (const ExpectedBox& box : boxes) presses.push_back(box.press);
  testing::AnswerDialogs(processId, presses, problems, [&](std::size_t i, HWND box) {
    const ExpectedBox& expected = boxes[i];
    const std::string which = "box " + std::to_string(i + 1) + ": ";
    if (expected.mainDialog) return CheckMainDialog(box, expected, which, problems);
    if (testing::WindowText(box) != kTitle) problems.push_back(which + "title");
    const std::wstring shown = testing::WithLineFeeds(testing::WindowText(GetDlgItem(box, kMsgBoxTextId)));
    if (shown != Wide(expected.text)) problems.push_back(which + "text: " + std::string(shown.begin(), shown.end()));
    if ((GetDlgItem(box, kMsgBoxIconId) != nullptr) != expected.icon) problems.push_back(which + "icon");
    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (testing::ClassName(child) == L"Button") ++buttons;
    }
    if (buttons != static_cast<int>(expected.buttons.size())) problems.push_back(which + "number of buttons");
    for (const int id : expected.buttons) {
      if (!GetDlgItem(box, id)) problems.push_back(which + "button " + std::to_string(id));
    }
    DWORD_PTR defaultId = 0;
    SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &defaultId);
    if (LOWORD(defaultId) != expected.defaultButton) problems.push_back(which + "default button");
  });
  if (!problems.empty()) {
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId)) {
      TerminateProcess(process, 0xDEAD);
      CloseHandle(process);
    }
  }
}

// Runs the case: the installer (or its Windows XP copy) with the arguments, its boxes answered.
inline void CheckInstallerRun(const E2eCase& c) {
  std::wstring program = BuiltProgramPath(L"KestoInstaller.exe");
  std::unique_ptr<WindowsXpCopy> xp;
  if (c.windowsXp) {
    xp = std::make_unique<WindowsXpCopy>();
    ASSERT_TRUE(xp->Ready());
    program = xp->Path();
  }
  std::wstring commandLine = QuoteArgument(program);
  if (!c.arguments.empty()) commandLine += L" " + c.arguments;

  std::vector<std::string> problems;
  const auto result = c.boxes.empty()
                          ? RunChild(commandLine, 30000)
                          : RunChild(commandLine, [&](DWORD pid) { AnswerBoxes(pid, c.boxes, problems); }, 30000);
  ASSERT_TRUE(result.started);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  // Standard input stays open and nobody presses a key: without a debugger the installer does not wait.
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.output, Crlf(kBanner + VersionLine(c.windowsXp) + c.output));
}

}  // namespace kesto::e2e
