/*
 * Exercises file objects that do their work in their constructors, on real files in a scratch
 * directory. CFileOpen owns a handle that the write objects made from it share, while the
 * positioning and flushing objects take a bare handle. Opening, writing, positioning and flushing
 * raise FileException on failure; CFileMove records its failure, and the caller has to ask for it.
 * Inner blocks end the objects' lives before the content is read back, because the file is opened
 * without sharing.
 */
#include "support/file_objects_win.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/base_exception.h"
#include "support/file_names.h"
#include "support/file_system_win.h"

namespace ZARoz {
namespace {

using kesto::testing::ReadTestFile;
using kesto::testing::ScratchDir;
using kesto::testing::WriteTestFile;

// Copies the 16-bit units one by one, which loses nothing because wchar_t has 16 bits on Windows.
std::wstring W(const kesto::ncstring& text) { return std::wstring(text.begin(), text.end()); }

TEST(CFileOpen, CreatesOrOpensWithoutTruncating) {
  ScratchDir dir;
  const std::u16string path = dir.Join16(L"file.bin");
  {
    CFileOpen created(path);
    EXPECT_EQ(created.GetOpenState(), CFileOpenCommon::kCreated);
    CFileWrite write(created, "hello", 5);
  }
  // Works only after the block above has closed the handle; until then another open fails with a
  // sharing violation.
  EXPECT_EQ(ReadTestFile(dir.Join(L"file.bin")), "hello");
  {
    CFileOpen existing(path);
    EXPECT_EQ(existing.GetOpenState(), CFileOpenCommon::kOpenedExisting);
    // Opened without sharing: another open fails with a sharing violation.
    EXPECT_EQ(CreateFileW(dir.Join(L"file.bin").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Position 0 from the end appends.
    CFileWrite append(existing, " world", 6, 0, FILE_END);
    // The append left the position at 11, the end of "hello world". Going back to 0 replaces only
    // the first letter, which gives "Jello world".
    CFileWrite overwrite(existing, "J", 1, 0, FILE_BEGIN);
    CFileFlushBuffers flush(existing.Get());
    EXPECT_TRUE(flush.Succeeded());
  }
  EXPECT_EQ(ReadTestFile(dir.Join(L"file.bin")), "Jello world");
}

TEST(CFileOpen, WritersShareOneHandle) {
  ScratchDir dir;
  HANDLE handle = nullptr;
  {
    CFileOpen file(dir.Join16(L"shared"));
    handle = file.Get();
    {
      CFileWrite write(file, "ab", 2);
      EXPECT_EQ(write.Get(), handle);
      // One use is the file's and one the writer's. When the writer goes, the handle must stay
      // open for the file, as the next check shows.
      EXPECT_EQ(file.UseCount(), 2);
    }
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(handle, &flags));
  }
  DWORD flags = 0;
  // The last owner is gone, so the handle must be closed. Nothing may be opened between the end of
  // the block and this check, because Windows can give the same handle value out again.
  EXPECT_FALSE(GetHandleInformation(handle, &flags));
}

TEST(CFileOpen, Failures) {
  ScratchDir dir;
  try {
    // Opening creates a missing file but not the missing directories above it.
    CFileOpen missing(dir.Join16(L"no\\such\\dir\\file"));
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.CallName(), u"CreateFileW()");
    EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
  }
  CFileOpen file(dir.Join16(L"f"));
  try {
    // Ten bytes before the beginning is no valid position, so the constructor raises while
    // positioning, before it writes.
    CFileWrite write(file, "x", 1, -10, FILE_BEGIN);
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.CallName(), u"SetFilePointer()");
    EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_NEGATIVE_SEEK));
  }
  try {
    CFileSetPtr position(file.Get(), -1, FILE_BEGIN);
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.CallName(), u"SetFilePointer()");
  }
  // A position beyond 4 GiB is passed whole.
  CFileSetPtr far(file.Get(), 0x100000002ll, FILE_BEGIN);
  LARGE_INTEGER now{};
  // Moving by zero from the current position only reports it. If the upper 32 bits had been lost,
  // the result would be 2.
  ASSERT_TRUE(SetFilePointerEx(file.Get(), LARGE_INTEGER{}, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 0x100000002ll);
  // The borrowed handle stays open after the positioning object is gone.
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(file.Get(), &flags));

  try {
    CFileFlushBuffers flush(reinterpret_cast<HANDLE>(0x1234));
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.CallName(), u"FlushBuffers()");
  }
}

TEST(CFileMove, MovesToTheSuffixFirst) {
  ScratchDir dir;
  ASSERT_TRUE(WriteTestFile(dir.Join(L"x.exe"), "payload"));
  kesto::ncstring moved(u"before");
  CFileMove move(dir.Join16(L"x.exe"), u".bak", moved);
  EXPECT_TRUE(move.Succeeded());
  // On success the output receives the full new path, not just the name, and its earlier text is
  // replaced.
  EXPECT_EQ(moved, dir.Join16(L"x.exe.bak"));
  EXPECT_EQ(ReadTestFile(dir.Join(L"x.exe.bak")), "payload");
  EXPECT_FALSE(kesto::FileExists(dir.Join16(L"x.exe")));
}

TEST(CFileMove, ExistingCandidatesAreSkipped) {
  ScratchDir dir;
  ASSERT_TRUE(WriteTestFile(dir.Join(L"x"), "payload"));
  ASSERT_TRUE(WriteTestFile(dir.Join(L"x.bak"), "older"));
  const std::u16string source = dir.Join16(L"x");
  // The candidates of seed 99: x.bak, then x.<n1>.bak, x.<n2>.bak, ...
  std::mt19937 generator(99);
  // Attempt 0 draws no number, so attempts 1 and 2 take the first two of the generator, in this
  // order. The prediction holds because std::mt19937 gives the same sequence for the same seed
  // everywhere.
  const kesto::ncstring first = kesto::MoveCandidateName(source, 1, static_cast<std::uint32_t>(generator()), u".bak");
  const kesto::ncstring second = kesto::MoveCandidateName(source, 2, static_cast<std::uint32_t>(generator()), u".bak");
  ASSERT_TRUE(WriteTestFile(W(first), "taken"));

  kesto::ncstring moved;
  CFileMove move(source, u".bak", moved, 99u);
  EXPECT_TRUE(move.Succeeded());
  // "x.bak" and the first numbered name are taken, so the third candidate wins, and the files in
  // the way keep their content.
  EXPECT_EQ(moved, second);
  EXPECT_EQ(ReadTestFile(W(second)), "payload");
  EXPECT_EQ(ReadTestFile(dir.Join(L"x.bak")), "older");
  EXPECT_EQ(ReadTestFile(W(first)), "taken");
}

TEST(CFileMove, WithTheTimeAsSeedTheNameHasARandomPart) {
  ScratchDir dir;
  ASSERT_TRUE(WriteTestFile(dir.Join(L"x"), "payload"));
  ASSERT_TRUE(WriteTestFile(dir.Join(L"x.bak"), "older"));
  kesto::ncstring moved;
  CFileMove move(dir.Join16(L"x"), u".bak", moved);
  ASSERT_TRUE(move.Succeeded());
  const std::u16string prefix = dir.Join16(L"x.");
  ASSERT_TRUE(moved.starts_with(prefix));
  ASSERT_TRUE(moved.ends_with(u".bak"));
  // Cuts off the path up to "x." in front and the 4 characters of ".bak" behind, which leaves the
  // number.
  const std::u16string_view digits = moved.view().substr(prefix.size(), moved.size() - prefix.size() - 4);
  EXPECT_FALSE(digits.empty());
  // A 32-bit number has at most 8 hexadecimal digits, and shorter ones are not padded.
  EXPECT_LE(digits.size(), 8u);
  EXPECT_EQ(digits.find_first_not_of(u"0123456789ABCDEF"), std::u16string_view::npos);
}

TEST(CFileMove, FailuresAreRecordedAndTheOutputKept) {
  ScratchDir dir;
  kesto::ncstring moved(u"before");
  CFileMove missing(dir.Join16(L"missing"), u".bak", moved);
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.CallName(), u"MoveFileW()");
  EXPECT_EQ(missing.ErrorCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  // A failed move must leave the output alone, so a caller can keep a useful value in it
  // beforehand.
  EXPECT_EQ(moved, u"before");

  // Every candidate taken: the search ends.
  ASSERT_TRUE(WriteTestFile(dir.Join(L"y"), "payload"));
  const std::u16string source = dir.Join16(L"y");
  std::mt19937 generator(7);
  for (std::size_t attempt = 0; attempt < CFileMove::kAttemptLimit; ++attempt) {
    // Attempt 0 must not draw a number, or all later names would be shifted by one and a candidate
    // would stay free.
    const std::uint32_t number = attempt == 0 ? 0 : static_cast<std::uint32_t>(generator());
    ASSERT_TRUE(WriteTestFile(W(kesto::MoveCandidateName(source, attempt, number, u".bak")), ""));
  }
  // The seed must be the one used above, so that each name tried already exists.
  CFileMove full(source, u".bak", moved, 7u);
  EXPECT_TRUE(full.Failed());
  EXPECT_EQ(full.CallName(), u"MoveFileW()");
  EXPECT_EQ(full.ErrorCode(), static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadTestFile(dir.Join(L"y")), "payload");
}

}  // namespace
}  // namespace ZARoz
