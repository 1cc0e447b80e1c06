#pragma once

// Showing the installer's main dialog in a test: its parameter block, the product's documents from
// the test program's resources, a recording directory check, and what the tests read and press.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dialog_driver_win.h"
#include "support/nc_string.h"
#include "ui/main_dialog_ids.h"
#include "ui/main_dialog_win.h"
#include "ui/rich_edit_win.h"

namespace kesto::testing {

inline std::span<const std::uint8_t> TestResource(unsigned id) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"RTF");
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// One showing of the dialog with its parameter block and a recording directory check.
struct DialogRun {
  bool acceptEula = false;
  ncstring installDir = u"C:\\Program Files\\Halvern Kesto-9.67";
  ncstring caption = u"Install";
  void* mainWindow = nullptr;
  std::uint32_t options = 0x10000;

  std::function<std::optional<std::uint32_t>()> answer = [] { return std::optional<std::uint32_t>(0x200000); };
  std::vector<std::u16string> checkedDirectories;
  std::vector<std::uint32_t> checkedOptions;
  void* ownerDuringCheck = nullptr;
  // How many checks were asked, for a driver thread to wait on.
  std::atomic<int> checkCalls{0};
  HWND contentsWindow = nullptr;

  INT_PTR Show() {
    if (!LoadRichEdit50Library()) return -2;
    MainDialogParams params{&acceptEula, &installDir, &caption, &mainWindow, &options};
    MainDialogContent content{u"9.67-69", u"https://kesto.halvern.example/download", TestResource(129),
                              TestResource(130)};
    MainDialog dialog(params, content, [this](std::u16string_view directory, std::uint32_t words) {
      checkedDirectories.emplace_back(directory);
      checkedOptions.push_back(words);
      ownerDuringCheck = mainWindow;
      ++checkCalls;
      return answer();
    });
    dialog_ = &dialog;
    const INT_PTR result = dialog.Show(GetModuleHandleW(nullptr));
    dialog_ = nullptr;
    return result;
  }
  HWND ContentsWindowNow() const { return dialog_ ? dialog_->PackageContentsWindowHandle() : nullptr; }

 private:
  MainDialog* dialog_ = nullptr;
};

inline HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

inline LONG FontWeight(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font.lfWeight;
}

inline HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  return info.hwndFocus;
}

inline void SetDirectory(HWND dialog, const std::wstring& text) {
  SendMessageW(Item(dialog, IDC_KESTO_DIRECTORY), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Clicks the button as the mouse would: nothing happens when it is disabled.
inline void ClickButton(HWND dialog, int id) { SendMessageW(Item(dialog, id), BM_CLICK, 0, 0); }

// Clicks a link label with the mouse.
inline void ClickLink(HWND dialog, int id) {
  const HWND link = Item(dialog, id);
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

inline RECT ClientRectOf(HWND dialog, int id) { return ClientRectOf(dialog, GetDlgItem(dialog, id)); }

}  // namespace kesto::testing
