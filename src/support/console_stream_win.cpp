/*
 * Writes and reads UTF-16 text on Windows handles directly through system calls. Write settles the
 * line ends, WritePiece either passes the text on as UTF-16 or converts it to the output code
 * page, and WriteWide or WriteBytes sends it to the handle, putting a byte order mark first when
 * an empty file is begun. What kind of handle it is gets decided once, at construction, and steers
 * all of these choices. Failures of the system calls and of allocation are not raised but kept in
 * the stream, the first one winning. The rest tells console handles from other devices and
 * classifies console windows.
 */
#include "support/console_stream_win.h"

#include <algorithm>

#include "support/windows_version_win.h"
#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/text_convert.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// Limits one WriteConsoleW call, and also a single Read, whether from a console or a file.
constexpr std::size_t kConsoleChunkChars = 16384;
constexpr std::size_t kFileChunkBytes = 65536;
constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr UINT kCodePageUtf16Le = 1200;
constexpr UINT kCodePageUtf16Be = 1201;
constexpr ULONG kFileDeviceConsole = 0x50;

// The console test comes before GetFileType, which reports the same character type for a console
// and for NUL. A handle of unknown type is still written to, but never receives a byte order mark.
StreamHandleKind KindOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return StreamHandleKind::kNone;
  if (IsConsoleHandle(handle)) return StreamHandleKind::kConsole;
  return GetFileType(handle) != 0 ? StreamHandleKind::kOther : StreamHandleKind::kUnknownFileType;
}

}  // namespace

NoCrtIoCodePage::NoCrtIoCodePage()
    : m_inputCodePage(GetConsoleCP()), m_outputCodePage(GetConsoleOutputCP()) {
  // Without a console these calls return 0. If either does, both pages become the ANSI code page,
  // so input and output stay in step.
  if (m_inputCodePage == 0 || m_outputCodePage == 0) {
    m_inputCodePage = GetACP();
    m_outputCodePage = m_inputCodePage;
  }
}

void NoCrtIoError::RecordFailure(const wchar_t* call, DWORD code) noexcept {
  // Later failures are often consequences of the first, so the first one stays. The flag is shared
  // with RecordAllocationFailure: whichever kind comes first hides the other.
  if (m_hasError) return;
  m_hasError = true;
  m_failedCall = call;
  m_errorCode = code;
}

void NoCrtIoError::RecordAllocationFailure() noexcept {
  if (m_hasError) return;
  m_hasError = true;
  m_allocationFailed = true;
}

namespace {

// Calls lineOut(piece, ended) for each piece of the text up to a line feed, the carriage return
// just before a line feed left out; ended says whether a line feed followed the piece (the last
// piece is the text after the last line feed, possibly empty).
template <typename LineOut>
void SplitAtLineFeeds(std::u16string_view text, LineOut lineOut) {
  // The text "a\r\nb\n" gives ("a", true), ("b", true) and ("", false). Only one carriage return
  // is dropped per line feed, so "a\r\r\n" gives "a\r".
  for (;;) {
    const std::size_t lineFeed = text.find(u'\n');
    if (lineFeed == std::u16string_view::npos) {
      lineOut(text, false);
      return;
    }
    std::u16string_view piece = text.substr(0, lineFeed);
    if (!piece.empty() && piece.back() == u'\r') piece.remove_suffix(1);
    lineOut(piece, true);
    text.remove_prefix(lineFeed + 1);
  }
}

}  // namespace

// Only line feeds are rewritten: a bare one becomes "\r\n", an existing "\r\n" stays as it is, and
// a carriage return standing alone passes through.
void NoCrtOutStream::Write(std::u16string_view text) {
  if (!UseCrLf()) {
    WriteWide(text);
    return;
  }
  if (text.find(u'\n') == std::u16string_view::npos) {
    WritePiece(text);
    return;
  }
  // Lines go out in one write each call, not a write per line end: a file or pipe (or NUL) costs
  // a system call per write, and an installation prints a line per file.
  try {
    ncstring joined;
    // An estimate: each bare line feed adds one character, so 1600 characters reserve 1702 and
    // leave room for 102 such lines before the string has to grow.
    joined.reserve(text.size() + text.size() / 16 + 2);
    SplitAtLineFeeds(text, [&joined](std::u16string_view piece, bool ended) {
      joined += piece;
      if (ended) joined += u"\r\n";
    });
    // WritePiece catches bad_alloc from its conversion, and the handle stream's WriteWide catches
    // its own, so there the fallback is reached only when the copy failed and nothing has gone out
    // twice.
    WritePiece(joined.view());
    return;
  } catch (const std::bad_alloc&) {
    // Too little memory for a copy: the text goes out piece by piece.
  }
  SplitAtLineFeeds(text, [this](std::u16string_view piece, bool ended) {
    WritePiece(piece);
    if (ended) EndLine();
  });
}

void NoCrtOutStream::WritePiece(std::u16string_view piece) {
  if (piece.empty()) return;
  if (IsWide()) {
    WriteWide(piece);
    return;
  }
  try {
    const wchar_t* wide = WinChars(piece);
    const int length = static_cast<int>(std::min<std::size_t>(piece.size(), 0x3FFFFFFF));
    // The first call only measures, the second fills a buffer of exactly that size. With flags 0,
    // characters that the code page lacks are replaced instead of making the call fail.
    const int needed = WideCharToMultiByte(OutputCodePage(), 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
      RecordFailure(L"WideCharToMultiByte()", GetLastError());
      return;
    }
    datavect<char> bytes(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(OutputCodePage(), 0, wide, length, bytes.data(), needed, nullptr, nullptr) <= 0) {
      RecordFailure(L"WideCharToMultiByte()", GetLastError());
      return;
    }
    WriteBytes(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    RecordAllocationFailure();
  }
}

void NoCrtOutStream::EndLine() {
  if (IsWide()) {
    WriteWide(UseCrLf() ? u"\r\n" : u"\n");
  } else {
    WriteBytes(UseCrLf() ? "\r\n" : "\n", UseCrLf() ? 2 : 1);
  }
}

NoCrtOutStreamHandle::NoCrtOutStreamHandle(HANDLE handle) : m_handle(handle), m_kind(KindOf(handle)) {}

NoCrtOutStreamHandle::NoCrtOutStreamHandle(HANDLE handle, UINT inputCodePage, UINT outputCodePage)
    : NoCrtOutStream(inputCodePage, outputCodePage), m_handle(handle), m_kind(KindOf(handle)) {}

bool NoCrtOutStreamHandle::IsWide() const {
  // A missing handle counts as wide so that WritePiece skips a useless conversion; WriteWide then
  // drops the text. Pages 1200 and 1201 must go this way too, as WideCharToMultiByte does not
  // support them.
  return m_kind == StreamHandleKind::kNone || m_kind == StreamHandleKind::kConsole ||
         OutputCodePage() == kCodePageUtf16Le || OutputCodePage() == kCodePageUtf16Be;
}

bool NoCrtOutStreamHandle::UseCrLf() const { return m_kind != StreamHandleKind::kConsole; }

bool NoCrtOutStreamHandle::FileIsEmpty() const {
  LARGE_INTEGER size;
  // A size that cannot be read counts as not empty, so in doubt no byte order mark is written.
  return GetFileSizeEx(m_handle, &size) && size.QuadPart == 0;
}

void NoCrtOutStreamHandle::WriteFileChunks(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  // 150000 bytes go out as 65536, 65536 and 18928. A chunk that fails is recorded and the
  // following ones are still tried.
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min(size, kFileChunkBytes));
    DWORD written = 0;
    if (WriteFile(m_handle, bytes, chunk, &written, nullptr)) {
      // Once one write has succeeded, no byte order mark can follow, even if the file were emptied
      // later.
      m_written = true;
    } else {
      RecordFailure(L"WriteFile()", GetLastError());
    }
    bytes += chunk;
    size -= chunk;
  }
}

void NoCrtOutStreamHandle::WriteWide(std::u16string_view text) {
  if (m_kind == StreamHandleKind::kNone || text.empty()) return;
  if (m_kind == StreamHandleKind::kConsole) {
    while (!text.empty()) {
      const std::size_t chunk = std::min(text.size(), kConsoleChunkChars);
      DWORD written = 0;
      if (WriteConsoleW(m_handle, text.data(), static_cast<DWORD>(chunk), &written, nullptr)) {
        m_written = true;
      } else {
        RecordFailure(L"WriteConsoleW()", GetLastError());
      }
      text.remove_prefix(chunk);
    }
    return;
  }
  const bool bigEndian = OutputCodePage() == kCodePageUtf16Be;
  // A mark belongs only at the very start of a file: appending to one with content adds none, nor
  // does text that brings its own. The size query comes last because it costs a system call;
  // text.front() is valid as empty text returned above.
  const bool mark = !m_written && m_kind == StreamHandleKind::kOther && text.front() != kByteOrderMark && FileIsEmpty();
  try {
    datavect<unsigned char> bytes;
    // Two bytes for each unit and for a possible mark: "ab" reserves 6.
    bytes.reserve((text.size() + 1) * 2);
    auto put = [&](char16_t c) {
      const unsigned char low = static_cast<unsigned char>(c & 0xFF);
      const unsigned char high = static_cast<unsigned char>(c >> 8);
      // U+20AC goes out as AC 20 in little-endian order and as 20 AC in big-endian.
      bytes.push_back(bigEndian ? high : low);
      bytes.push_back(bigEndian ? low : high);
    };
    if (mark) put(kByteOrderMark);
    for (char16_t c : text) put(c);
    WriteFileChunks(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    RecordAllocationFailure();
  }
}

void NoCrtOutStreamHandle::WriteBytes(const char* bytes, std::size_t size) {
  if (m_kind == StreamHandleKind::kNone || size == 0) return;
  static constexpr char kUtf8Mark[] = {'\xEF', '\xBB', '\xBF'};
  // The same rule as in WriteWide, for the three-byte UTF-8 mark. Other code pages get none.
  if (OutputCodePage() == kCodePageUtf8 && !m_written && m_kind == StreamHandleKind::kOther &&
      !std::string_view(bytes, size).starts_with(std::string_view(kUtf8Mark, 3)) && FileIsEmpty()) {
    WriteFileChunks(kUtf8Mark, 3);
  }
  WriteFileChunks(bytes, size);
}

NoCrtStdOut::NoCrtStdOut() : NoCrtOutStreamHandle(GetStdHandle(STD_OUTPUT_HANDLE)) {}

NoCrtStdOut& NoCrtStdOut::Get() {
  // The handle is fetched once, when the stream is built; a later SetStdHandle does not redirect
  // it.
  static NoCrtStdOut stream;
  return stream;
}

NoCrtStdErr::NoCrtStdErr() : NoCrtOutStreamHandle(GetStdHandle(STD_ERROR_HANDLE)) {}

NoCrtStdErr& NoCrtStdErr::Get() {
  static NoCrtStdErr stream;
  return stream;
}

NoCrtInStreamHandle::NoCrtInStreamHandle(HANDLE handle)
    : m_handle(handle), m_console(handle != nullptr && handle != INVALID_HANDLE_VALUE && IsConsoleHandle(handle)) {}

// False means end of input, an unusable handle, maxChars of 0 or a failure; only a failed call or
// allocation leaves an error in the stream. The text is cleared first, so old content never
// survives a false result.
bool NoCrtInStreamHandle::Read(ncstring& text, std::size_t maxChars) {
  text.clear();
  if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE || maxChars == 0) return false;
  const DWORD chars = static_cast<DWORD>(std::min<std::size_t>(maxChars, kConsoleChunkChars));
  try {
    if (m_console) {
      datavect<wchar_t> buffer(chars);
      DWORD read = 0;
      if (!ReadConsoleW(m_handle, buffer.data(), chars, &read, nullptr)) {
        RecordFailure(L"ReadConsoleW()", GetLastError());
        return false;
      }
      text.append(FromWinText(buffer.data(), read));
      return read > 0;
    }
    const bool wide = InputCodePage() == kCodePageUtf16Le || InputCodePage() == kCodePageUtf16Be;
    // maxChars counts UTF-16 units, hence two bytes each here. On other code pages the same number
    // limits the bytes read.
    const DWORD bytesWanted = wide ? chars * 2 : chars;
    datavect<char> buffer(bytesWanted);
    DWORD read = 0;
    if (!ReadFile(m_handle, buffer.data(), bytesWanted, &read, nullptr)) {
      RecordFailure(L"ReadFile()", GetLastError());
      return false;
    }
    if (read == 0) return false;
    if (wide) {
      const bool bigEndian = InputCodePage() == kCodePageUtf16Be;
      // The bound keeps buffer[i + 1] within the bytes actually read. The little-endian bytes 41
      // 00 combine to 0x0041.
      for (DWORD i = 0; i + 1 < read; i += 2) {
        const auto a = static_cast<unsigned char>(buffer[i]);
        const auto b = static_cast<unsigned char>(buffer[i + 1]);
        text.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
      }
      return true;
    }
    const int needed = MultiByteToWideChar(InputCodePage(), 0, buffer.data(), static_cast<int>(read), nullptr, 0);
    if (needed <= 0) {
      RecordFailure(L"MultiByteToWideChar()", GetLastError());
      return false;
    }
    datavect<wchar_t> wideText(static_cast<std::size_t>(needed));
    MultiByteToWideChar(InputCodePage(), 0, buffer.data(), static_cast<int>(read), wideText.data(), needed);
    text.append(FromWinText(wideText.data(), static_cast<std::size_t>(needed)));
    return true;
  } catch (const std::bad_alloc&) {
    RecordAllocationFailure();
    return false;
  }
}

NoCrtStdIn::NoCrtStdIn() : NoCrtInStreamHandle(GetStdHandle(STD_INPUT_HANDLE)) {}

NoCrtStdIn& NoCrtStdIn::Get() {
  static NoCrtStdIn stream;
  return stream;
}

namespace {

// The three standard streams exist from static construction on, as their handles were at start.
[[maybe_unused]] const bool g_standardStreamsCreated = (NoCrtStdOut::Get(), NoCrtStdErr::Get(), NoCrtStdIn::Get(), true);

struct FileFsDeviceInformation {
  ULONG DeviceType;
  ULONG Characteristics;
};

// Filled in by ntdll, so the layout must match the system's own status block, including the
// pointer-sized Information; the same holds for the structure above.
struct IoStatusBlock {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};

using NtQueryVolumeInformationFileFn = LONG(NTAPI*)(HANDLE, IoStatusBlock*, PVOID, ULONG, ULONG);

bool IsConsoleDevice(HANDLE handle) {
  // Looked up once and kept for later calls. Without the function, no handle is taken for a
  // console.
  static const auto query = reinterpret_cast<NtQueryVolumeInformationFileFn>(
      ZARoz::TryLookUp<ZARoz::DelayLoadNtdllDll>(&ZARoz::NtdllDll::NtQueryVolumeInformationFile));
  if (query == nullptr) return false;
  IoStatusBlock status{};
  FileFsDeviceInformation info{};
  constexpr ULONG kFileFsDeviceInformation = 4;
  // A non-negative status is success; only then has DeviceType been filled in.
  return query(handle, &status, &info, sizeof(info), kFileFsDeviceInformation) >= 0 &&
         info.DeviceType == kFileDeviceConsole;
}

}  // namespace

bool IsConsoleHandle(HANDLE handle) {
  static const bool windows8OrLater = IsWindowsVersionAtLeast(6, 2, 0);
  if (!windows8OrLater) {
    // Before Windows 8 console handles are not kernel handles and are marked by their two low
    // bits. 0x7 masks to 3 and is a console, 0x54 masks to 0 and is not; INVALID_HANDLE_VALUE
    // keeps the high bit of the mask and fails as well.
    return (reinterpret_cast<ULONG_PTR>(handle) & 0x10000003) == 3;
  }
  return IsConsoleDevice(handle);
}

ConsoleWindowKind ConsoleWindowKindOf(HWND window) {
  if (window == nullptr) return ConsoleWindowKind::kNoWindow;
  // Window class names have at most 256 characters; the extra element holds the terminating zero,
  // so a full-length name is not cut.
  wchar_t name[257];
  const int length = GetClassNameW(window, name, 257);
  if (length == 0 || length > 256) return ConsoleWindowKind::kUnreadableClass;
  const std::wstring_view className(name, static_cast<std::size_t>(length));
  if (className == L"ConsoleWindowClass") return ConsoleWindowKind::kClassicConsole;
  if (className == L"PseudoConsoleWindow") return ConsoleWindowKind::kPseudoConsole;
  return ConsoleWindowKind::kOtherClass;
}

ConsoleWindowKind CurrentConsoleWindowKind() { return ConsoleWindowKindOf(GetConsoleWindow()); }

}  // namespace kesto
