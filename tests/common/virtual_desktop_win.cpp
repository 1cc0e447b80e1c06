/*
 * Runs a program inside a virtual desktop made by explorer.exe, and turns windows into PNG files
 * that can be read back as pixels. RunInVirtualDesktop lists the processes of the same name before
 * it starts the explorer, so that the search afterwards can tell the new one from those already
 * running. PhotographWindow copies a window into a memory bitmap, reorders its bytes and writes
 * the encoded picture; ScreenshotFolder supplies a place for such files and ReadPicture decodes
 * one.
 */
#include "common/virtual_desktop_win.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/child_process_win.h"
#include "common/png_writer.h"

namespace kesto::testing {
namespace {

// The program's process that the explorer started: a child of it, or, where an explorer already
// running in the prefix took the request over, a new process of the program.
std::optional<DWORD> ExitCodeOfStartedProgram(DWORD explorerId, const std::wstring& exeName, DWORD timeoutMs,
                                              const std::vector<DWORD>& before) {
  HANDLE process = nullptr;
  // Looks every 10 ms until a handle is open or the time is up; a failed snapshot also passes
  // through the Sleep before the next try.
  for (const ULONGLONG start = GetTickCount64(); process == nullptr && GetTickCount64() - start < timeoutMs; Sleep(10)) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) continue;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && process == nullptr;
         more = Process32NextW(snapshot, &entry)) {
      if (_wcsicmp(entry.szExeFile, exeName.c_str()) != 0) continue;
      const bool child = entry.th32ParentProcessID == explorerId;
      // A process of that name that ran before is taken only if it is the explorer's child.
      const bool isNew = std::find(before.begin(), before.end(), entry.th32ProcessID) == before.end();
      if (child || isNew) {
        // If opening fails, the handle stays null and the search goes on with the next entry.
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
      }
    }
    CloseHandle(snapshot);
  }
  if (process == nullptr) return std::nullopt;
  DWORD exitCode = STILL_ACTIVE;
  // The exit code is asked for only after the process has ended; until then it would read as
  // STILL_ACTIVE.
  const bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
  CloseHandle(process);
  if (!ended) return std::nullopt;
  return exitCode;
}

}  // namespace

std::optional<DWORD> RunInVirtualDesktop(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
  // The desktop gets the size of the screen, written like 1920x1080.
  const std::wstring size =
      std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" + std::to_wstring(GetSystemMetrics(SM_CYSCREEN));
  // From C:\bin\setup.exe this keeps setup.exe. Without a separator, npos + 1 wraps to 0 and the
  // whole text stays.
  const std::wstring exeName = program.substr(program.find_last_of(L"\\/") + 1);
  // The process id keeps test programs running side by side on desktops of their own.
  const std::wstring desktop = L"KestoDesktop-" + std::to_wstring(GetCurrentProcessId());
  std::wstring commandLine = L"explorer.exe /desktop=" + desktop + L"," + size + L" " + QuoteArgument(program);
  if (!arguments.empty()) commandLine += L" " + arguments;
  std::optional<DWORD> exitCode;
  // Must be taken before the explorer starts, or the new process would count as an old one.
  const std::vector<DWORD> before = ProcessIdsOf(exeName);
  const ChildResult explorer = RunChild(
      commandLine,
      [&](DWORD explorerId) { exitCode = ExitCodeOfStartedProgram(explorerId, exeName, timeoutMs, before); },
      timeoutMs + 10000);
  if (!explorer.started) return std::nullopt;
  // The program's exit code, not the explorer's; empty when the program was not found or did not
  // end in time.
  return exitCode;
}

bool PhotographWindow(HWND window, const std::wstring& path) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == GetCurrentProcessId()) {
    SetForegroundWindow(window);
    // Has the frame drawn as active, so that the title bar looks the same from picture to picture.
    if (GetForegroundWindow() == window) SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
  }
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from top to bottom, the order the loop below passes on to
  // the encoder.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  // With 4 bytes a pixel the rows need no padding, so pixel i lies at byte i * 4 across the whole
  // picture.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  // A window of this process is read from its own device context (frame included): what Wine keeps
  // of it, whatever lies on top. Another process's window is read from the screen.
  if (owner == GetCurrentProcessId()) {
    const HDC source = GetWindowDC(window);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
  } else {
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  }
  // GDI may still hold drawing calls in a batch; they must be finished before the bitmap's memory
  // is read directly.
  GdiFlush();
  // A bitmap still selected into a device context cannot be deleted, so the previous one goes back
  // first.
  SelectObject(memory, previous);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (int i = 0; i < width * height; ++i) {
    // The bitmap stores blue, green, red and an unused byte: 10 20 30 00 becomes 30 20 10.
    rgb.push_back(pixels[i * 4 + 2]);
    rgb.push_back(pixels[i * 4 + 1]);
    rgb.push_back(pixels[i * 4 + 0]);
  }
  // The pixel memory belongs to the bitmap and goes with it, so this comes after the copy.
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const auto png = EncodePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgb);
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose stands first so that the file is closed even after a short write; its own failure
  // counts too, since buffered bytes may be written only then.
  return fclose(file) == 0 && written;
}

std::wstring ScreenshotFolder() {
  std::wstring bin = BuiltProgramPath(L"");  // ...\bin\ (with the backslash)
  bin.pop_back();
  // A sibling of the bin folder: D:\build\bin gives D:\build\screenshots.
  const std::wstring folder = bin.substr(0, bin.find_last_of(L"\\/") + 1) + L"screenshots";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::optional<RgbImage> ReadPicture(const std::wstring& path) {
  // Stays empty when the file cannot be opened, and the decoder then gets no bytes.
  std::vector<std::uint8_t> bytes;
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    std::uint8_t buffer[4096];
    std::size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    fclose(file);
  }
  return DecodeStoredPng(bytes);
}

}  // namespace kesto::testing
