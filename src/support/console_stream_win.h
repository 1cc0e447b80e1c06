#pragma once

// Console streams over the standard handles. Wide text reaches a console as UTF-16
// (WriteConsoleW); a file or pipe gets the console's output code page (UTF-16 for 1200 and 1201),
// a byte-order mark at the start of an empty file and CR LF line ends. Failures never raise: the
// first one is remembered.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"
#include "support/no_copy.h"
#include "support/out_stream.h"

namespace kesto {

class NoCrtIoCodePage {
 public:
  // From GetConsoleCP and GetConsoleOutputCP; when either is 0 (no console), both are GetACP.
  NoCrtIoCodePage();
  NoCrtIoCodePage(UINT inputCodePage, UINT outputCodePage) noexcept
      : m_inputCodePage(inputCodePage), m_outputCodePage(outputCodePage) {}
  UINT InputCodePage() const noexcept { return m_inputCodePage; }
  UINT OutputCodePage() const noexcept { return m_outputCodePage; }

 private:
  UINT m_inputCodePage;
  UINT m_outputCodePage;
};

// The first failure of a stream; later failures are dropped.
class NoCrtIoError {
 public:
  bool HasError() const noexcept { return m_hasError; }
  bool AllocationFailed() const noexcept { return m_allocationFailed; }
  // "WriteFile()", "WriteConsoleW()", "WideCharToMultiByte()", ...; empty for an allocation failure.
  const wchar_t* FailedCall() const noexcept { return m_failedCall; }
  DWORD ErrorCode() const noexcept { return m_errorCode; }

 protected:
  void RecordFailure(const wchar_t* call, DWORD code) noexcept;
  void RecordAllocationFailure() noexcept;

 private:
  bool m_hasError = false;
  bool m_allocationFailed = false;
  const wchar_t* m_failedCall = L"";
  DWORD m_errorCode = 0;
};

class NoCrtOutStream : public OutStream, public NoCrtIoCodePage, public NoCrtIoError, NoCopy {
 public:
  NoCrtOutStream() = default;
  NoCrtOutStream(UINT inputCodePage, UINT outputCodePage) noexcept : NoCrtIoCodePage(inputCodePage, outputCodePage) {}

  virtual bool IsWide() const = 0;
  virtual void WriteWide(std::u16string_view text) = 0;
  virtual void WriteBytes(const char* bytes, std::size_t size) = 0;
  virtual bool UseCrLf() const = 0;

  void Write(std::u16string_view text) override;
  void EndLine() override;

 private:
  void WritePiece(std::u16string_view piece);
};

enum class StreamHandleKind : std::uint8_t {
  kUnknownFileType = 0,  // GetFileType returned 0
  kNone = 1,             // null or INVALID_HANDLE_VALUE
  kConsole = 2,
  kOther = 3,            // a file, pipe or device
};

class NoCrtOutStreamHandle : public NoCrtOutStream {
 public:
  // The handle is not owned: a standard handle is never closed by the stream.
  explicit NoCrtOutStreamHandle(HANDLE handle);
  NoCrtOutStreamHandle(HANDLE handle, UINT inputCodePage, UINT outputCodePage);

  HANDLE Handle() const noexcept { return m_handle; }
  StreamHandleKind Kind() const noexcept { return m_kind; }
  bool Written() const noexcept { return m_written; }

  bool IsWide() const override;
  void WriteWide(std::u16string_view text) override;
  void WriteBytes(const char* bytes, std::size_t size) override;
  bool UseCrLf() const override;

 private:
  bool FileIsEmpty() const;
  void WriteFileChunks(const void* data, std::size_t size);

  HANDLE m_handle;
  StreamHandleKind m_kind;
  bool m_written = false;
};

class NoCrtStdOut : public NoCrtOutStreamHandle {
 public:
  static NoCrtStdOut& Get();

 private:
  NoCrtStdOut();
};

class NoCrtStdErr : public NoCrtOutStreamHandle {
 public:
  static NoCrtStdErr& Get();

 private:
  NoCrtStdErr();
};

class NoCrtInStream : public NoCrtIoCodePage, public NoCrtIoError, NoCopy {
 public:
  virtual ~NoCrtInStream() = default;
  // Reads what is available, at most maxChars characters; false at the end or on failure.
  virtual bool Read(ncstring& text, std::size_t maxChars) = 0;
};

class NoCrtInStreamHandle : public NoCrtInStream {
 public:
  explicit NoCrtInStreamHandle(HANDLE handle);
  bool Read(ncstring& text, std::size_t maxChars) override;

 private:
  HANDLE m_handle;
  bool m_console;
};

class NoCrtStdIn : public NoCrtInStreamHandle {
 public:
  static NoCrtStdIn& Get();

 private:
  NoCrtStdIn();
};

// Whether the handle is a console handle.
bool IsConsoleHandle(HANDLE handle);

// What kind of window a console window is, told by its class name.
enum class ConsoleWindowKind {
  kNoWindow,             // there is no console window
  kUnreadableClass,      // its class name cannot be read
  kClassicConsole,       // "ConsoleWindowClass": the console's own window with its screen buffer
  kPseudoConsole,        // "PseudoConsoleWindow": the stand-in window of a pseudo console
  kOtherClass,           // any other class
};

// The kind of the window given (null: no window).
ConsoleWindowKind ConsoleWindowKindOf(HWND window);

// The kind of this process's console window (GetConsoleWindow).
ConsoleWindowKind CurrentConsoleWindowKind();

}  // namespace kesto
