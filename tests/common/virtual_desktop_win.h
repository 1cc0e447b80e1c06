#pragma once

// Windows as a user sees them: programs run inside a Wine virtual desktop ("explorer /desktop=..."),
// which draws window frames and title bars (Xvfb runs no window manager), and pictures of their
// windows written as PNG files.

#include <windows.h>

#include <optional>
#include <string>

#include "common/image_check.h"

namespace kesto::testing {

// Runs the program with the arguments inside a virtual desktop and returns its exit code; nothing
// when it was not seen ending within timeoutMs (explorer itself ends with 0 whatever its program
// returned, so the program's own process is found and waited for). The desktop has the screen's
// size: Wine keeps a virtual desktop's size as the screen's for every later program of the prefix.
std::optional<DWORD> RunInVirtualDesktop(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs);

// Photographs the window with its frame into a PNG file. A window of this process is first asked
// to paint its frame as the active one it is (Xvfb gives the virtual desktop no keyboard focus).
bool PhotographWindow(HWND window, const std::wstring& path);

// The picture of a PNG file written by PhotographWindow; nothing when it is missing or damaged.
std::optional<RgbImage> ReadPicture(const std::wstring& path);

// The build tree's "screenshots" folder (created when missing), without a trailing backslash.
std::wstring ScreenshotFolder();

}  // namespace kesto::testing
