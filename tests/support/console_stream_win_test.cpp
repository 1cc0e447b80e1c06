#include "support/console_stream_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesto {
namespace {

// A file in the test's own temporary folder, removed afterwards.
class StreamFile {
 public:
  StreamFile() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    wchar_t name[MAX_PATH];
    GetTempFileNameW(dir, L"kst", 0, name);
    m_path = name;
  }
  ~StreamFile() { DeleteFileW(m_path.c_str()); }

  HANDLE Open(DWORD disposition = OPEN_EXISTING, DWORD access = GENERIC_WRITE) {
    HANDLE h = CreateFileW(m_path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) SetFilePointer(h, 0, nullptr, FILE_END);
    return h;
  }

  std::string Read() const {
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(h);
    return bytes;
  }

 private:
  std::wstring m_path;
};

std::string WriteThrough(StreamFile& file, UINT codePage, std::u16string_view text, bool endLine = false) {
  HANDLE h = file.Open();
  {
    NoCrtOutStreamHandle stream(h, codePage, codePage);
    EXPECT_EQ(stream.Kind(), StreamHandleKind::kOther);
    stream.Write(text);
    if (endLine) stream.EndLine();
    EXPECT_FALSE(stream.HasError());
  }
  CloseHandle(h);
  return file.Read();
}

TEST(ConsoleStream, NewFileInUtf8GetsMarkAndCrLf) {
  StreamFile file;
  EXPECT_EQ(WriteThrough(file, 65001, u"one\ntwo\r\nthree", true), "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n");
}

TEST(ConsoleStream, AppendedFileGetsNoMark) {
  StreamFile file;
  WriteThrough(file, 65001, u"first\n");
  EXPECT_EQ(WriteThrough(file, 65001, u"second\n"), "\xEF\xBB\xBF" "first\r\nsecond\r\n");
}

TEST(ConsoleStream, Utf16LittleAndBigEndian) {
  StreamFile little;
  EXPECT_EQ(WriteThrough(little, 1200, u"A\n"), std::string("\xFF\xFE" "A\0\r\0\n\0", 8));
  StreamFile big;
  EXPECT_EQ(WriteThrough(big, 1201, u"A\n"), std::string("\xFE\xFF\0A\0\r\0\n", 8));
  // A text that already starts with the mark gets no second one.
  StreamFile marked;
  EXPECT_EQ(WriteThrough(marked, 1200, u"\xFEFF" u"B"), std::string("\xFF\xFE" "B\0", 4));
}

TEST(ConsoleStream, AnsiCodePageReplacesWhatItCannotShow) {
  StreamFile file;
  // U+0416 (Cyrillic Zhe) is not in code page 850; e-acute is (0x82).
  EXPECT_EQ(WriteThrough(file, 850, u"\u00E9\u0416"), "\x82?");
}

TEST(ConsoleStream, MissingHandleWritesNothingAndFailsNothing) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    NoCrtOutStreamHandle stream(h, 65001, 65001);
    EXPECT_EQ(stream.Kind(), StreamHandleKind::kNone);
    EXPECT_TRUE(stream.IsWide());
    stream.Write(u"text\n");
    stream.EndLine();
    EXPECT_FALSE(stream.HasError());
    EXPECT_FALSE(stream.Written());
  }
}

TEST(ConsoleStream, KeepsTheFirstFailure) {
  StreamFile file;
  HANDLE readOnly = file.Open(OPEN_EXISTING, GENERIC_READ);
  NoCrtOutStreamHandle stream(readOnly, 1252, 1252);
  stream.Write(u"x");
  stream.Write(u"y");
  CloseHandle(readOnly);
  ASSERT_TRUE(stream.HasError());
  EXPECT_STREQ(stream.FailedCall(), L"WriteFile()");
  EXPECT_EQ(stream.ErrorCode(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ConsoleStream, PipeIsNotAConsole) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EXPECT_FALSE(IsConsoleHandle(write));
  NoCrtOutStreamHandle stream(write, 1252, 1252);
  EXPECT_EQ(stream.Kind(), StreamHandleKind::kOther);
  EXPECT_TRUE(stream.UseCrLf());
  stream.Write(u"a\n");
  CloseHandle(write);
  char buffer[8];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(read, buffer, sizeof(buffer), &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "a\r\n");  // no mark on a pipe: its size is not that of a new file
  CloseHandle(read);
}

// What reaches the handle, one entry per write call.
class RecordingStream : public NoCrtOutStream {
 public:
  RecordingStream(bool wide, bool crLf) : NoCrtOutStream(1252, 1252), m_wide(wide), m_crLf(crLf) {}
  bool IsWide() const override { return m_wide; }
  void WriteWide(std::u16string_view text) override { wide.emplace_back(text); }
  void WriteBytes(const char* bytes, std::size_t size) override { narrow.emplace_back(bytes, size); }
  bool UseCrLf() const override { return m_crLf; }

  std::vector<std::u16string> wide;
  std::vector<std::string> narrow;

 private:
  bool m_wide, m_crLf;
};

// A file, pipe or NUL costs a system call per write, and an installation prints a line per file:
// a text of several lines goes out in one write, its line ends (with or without a carriage return
// before them) as CR LF, and a lone carriage return as it is.
TEST(ConsoleStream, TextOfSeveralLinesIsOneWrite) {
  RecordingStream bytes(false, true);
  bytes.Write(u"Extracting file \"a\"\nsecond\r\nthird\rx\n\nlast");
  EXPECT_EQ(bytes.narrow, std::vector<std::string>{"Extracting file \"a\"\r\nsecond\r\nthird\rx\r\n\r\nlast"});
  RecordingStream utf16(true, true);
  utf16.Write(u"a\nb\n");
  EXPECT_EQ(utf16.wide, std::vector<std::u16string>{u"a\r\nb\r\n"});
  RecordingStream console(true, false);  // a console takes the text as it is
  console.Write(u"a\nb");
  EXPECT_EQ(console.wide, std::vector<std::u16string>{u"a\nb"});
}

// The kind follows the window's class name, read whole: a name that only begins like the
// console's is another class, and a window that is gone has no name to read.
TEST(ConsoleWindowKindOf, TellsTheKindByTheClassName) {
  struct Case {
    const wchar_t* className;
    ConsoleWindowKind kind;
  };
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const Case& c : {
           Case{L"ConsoleWindowClass", ConsoleWindowKind::kClassicConsole},
           Case{L"PseudoConsoleWindow", ConsoleWindowKind::kPseudoConsole},
           Case{L"ConsoleWindowClassX", ConsoleWindowKind::kOtherClass},
           Case{L"KestoTestWindow", ConsoleWindowKind::kOtherClass},
       }) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.className)));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = c.className;
    ASSERT_NE(RegisterClassW(&windowClass), 0) << GetLastError();
    const HWND window =
        CreateWindowExW(0, c.className, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr) << GetLastError();
    EXPECT_EQ(ConsoleWindowKindOf(window), c.kind);
    DestroyWindow(window);
    EXPECT_EQ(ConsoleWindowKindOf(window), ConsoleWindowKind::kUnreadableClass);
    UnregisterClassW(c.className, instance);
  }
  EXPECT_EQ(ConsoleWindowKindOf(nullptr), ConsoleWindowKind::kNoWindow);
}

}  // namespace
}  // namespace kesto
