#include "support/scoped_handle_win.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "common/sandbox_win.h"

namespace kesto {
namespace {

constexpr DWORD kKeptError = 0x2BAD;

// ---------------------------------------------------------------------------------------------
// The holder's rules, on values whose closes are counted: a closer that records every value it
// closes and, like a failing system close, changes the thread's last error.

struct CloseLog {
  mutable std::vector<int> closed;
  BOOL Close(int value) const {
    closed.push_back(value);
    SetLastError(ERROR_INVALID_HANDLE);
    return TRUE;
  }
};

struct NumberTraits {
  using Value = int;
  static Value Invalid() noexcept { return -1; }
  void Close(Value) const noexcept {}
};

using LoggedHolder = UniqueAny<CallsCloser<NumberTraits, CloseLog, &CloseLog::Close>>;
using LoggedCloser = CallsCloser<NumberTraits, CloseLog, &CloseLog::Close>;

static_assert(!std::is_copy_constructible_v<UniqueHandle> && !std::is_copy_assignable_v<UniqueHandle>);
static_assert(std::is_nothrow_move_constructible_v<UniqueKey> && std::is_nothrow_move_assignable_v<UniqueKey>);
static_assert(!std::is_convertible_v<HANDLE, UniqueHandle>, "the constructor from a raw value is explicit");
static_assert(!std::is_copy_constructible_v<UniqueProcessInformation>);
static_assert(!std::is_copy_constructible_v<UniqueClipboard>);

class HolderRules : public ::testing::Test {
 protected:
  LoggedHolder Make(int value) { return LoggedHolder(value, LoggedCloser(m_log)); }
  const std::vector<int>& Closed() const { return m_log.closed; }

  CloseLog m_log;
};

TEST_F(HolderRules, DestructionClosesOnceAndKeepsTheLastError) {
  {
    const LoggedHolder holder = Make(7);
    EXPECT_TRUE(holder.IsValid());
    EXPECT_TRUE(static_cast<bool>(holder));
    EXPECT_EQ(holder.Get(), 7);
    SetLastError(kKeptError);
  }
  EXPECT_EQ(GetLastError(), kKeptError);
  EXPECT_EQ(Closed(), std::vector<int>{7});
}

TEST_F(HolderRules, DefaultAndInvalidHoldersCloseNothing) {
  {
    const LoggedHolder empty(LoggedCloser{m_log});
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Get(), -1);
    const LoggedHolder invalid = Make(-1);
    EXPECT_FALSE(invalid);
    const UniqueFileHandle file;
    EXPECT_EQ(file.Get(), INVALID_HANDLE_VALUE);
    const UniqueHandle kernel;
    EXPECT_EQ(kernel.Get(), nullptr);
  }
  EXPECT_TRUE(Closed().empty());
}

TEST_F(HolderRules, MovedFromHolderClosesNothing) {
  {
    LoggedHolder first = Make(1);
    LoggedHolder second(std::move(first));
    EXPECT_FALSE(first.IsValid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(second.Get(), 1);
    LoggedHolder third;
    third = std::move(second);
    EXPECT_FALSE(second.IsValid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(third.Get(), 1);
    EXPECT_TRUE(Closed().empty());
  }
  // The closer travelled with the value: the default-made holder closes through the log.
  EXPECT_EQ(Closed(), std::vector<int>{1});
}

TEST_F(HolderRules, MoveAssignmentClosesTheOldValueAndSelfMoveKeepsIt) {
  LoggedHolder target = Make(1);
  LoggedHolder source = Make(2);
  target = std::move(source);
  EXPECT_EQ(Closed(), std::vector<int>{1});
  EXPECT_EQ(target.Get(), 2);
  LoggedHolder& alias = target;
  target = std::move(alias);
  EXPECT_EQ(target.Get(), 2);
  EXPECT_EQ(Closed(), std::vector<int>{1});
}

TEST_F(HolderRules, ReleaseHandsOverWithoutClosing) {
  {
    LoggedHolder holder = Make(5);
    EXPECT_EQ(holder.Release(), 5);
    EXPECT_FALSE(holder.IsValid());
  }
  EXPECT_TRUE(Closed().empty());
}

TEST_F(HolderRules, ResetAndPutCloseTheOldValue) {
  {
    LoggedHolder holder = Make(1);
    SetLastError(kKeptError);
    holder.Reset(2);
    EXPECT_EQ(GetLastError(), kKeptError);
    EXPECT_EQ(holder.Get(), 2);
    int* out = holder.Put();
    EXPECT_EQ(*out, -1);
    *out = 3;  // as a call filling the handle would
    EXPECT_EQ(holder.Get(), 3);
    EXPECT_EQ(Closed(), (std::vector<int>{1, 2}));
    holder.Reset();
    EXPECT_EQ(Closed(), (std::vector<int>{1, 2, 3}));
    holder.Reset();  // nothing held: nothing closed
  }
  EXPECT_EQ(Closed(), (std::vector<int>{1, 2, 3}));
}

TEST_F(HolderRules, TheCloserIsHeldByValue) {
  LoggedHolder outer;
  {
    // The traits object the holder was given ends here; the holder closes through its own copy.
    const LoggedCloser closer(m_log);
    outer = LoggedHolder(9, closer);
  }
  EXPECT_EQ(outer.GetTraits().m_calls, &m_log);
  outer.Reset();
  EXPECT_EQ(Closed(), std::vector<int>{9});
}

// ---------------------------------------------------------------------------------------------
// Every kind of holder on real handles: made, checked for being open, closed by the holder.

bool KernelHandleOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

// A closed handle's value may be given to the next handle any thread of the program opens, so an
// event and a file are judged by their objects, not by the value: the named event exists, and the
// file made to be deleted on its close is there, only while the holder's handle (their only one)
// is open.
struct EventKind {
  using Holder = UniqueHandle;
  static std::map<HANDLE, std::wstring>& Names() {
    static std::map<HANDLE, std::wstring> names;
    return names;
  }
  static HANDLE Make() {
    static int counter = 0;
    const std::wstring name = L"Local\\KestoHolderTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event != nullptr) Names()[event] = name;
    return event;
  }
  static bool IsOpen(HANDLE handle) {
    const auto found = Names().find(handle);
    if (found == Names().end()) return KernelHandleOpen(handle);
    const HANDLE other = OpenEventW(SYNCHRONIZE, FALSE, found->second.c_str());
    if (other == nullptr) return false;
    CloseHandle(other);
    return true;
  }
};

struct FileKind {
  using Holder = UniqueFileHandle;
  static std::map<HANDLE, std::wstring>& Paths() {
    static std::map<HANDLE, std::wstring> paths;
    return paths;
  }
  static HANDLE Make() {
    static testing::ScratchDir scratch;
    static int counter = 0;
    const std::wstring path = scratch.Join(L"file" + std::to_wstring(++counter) + L".txt");
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) Paths()[file] = path;
    return file;
  }
  static bool IsOpen(HANDLE handle) {
    const auto found = Paths().find(handle);
    if (found == Paths().end()) return KernelHandleOpen(handle);
    return GetFileAttributesW(found->second.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
};

struct KeyKind {
  using Holder = UniqueKey;
  static HKEY Make() {
    static testing::RegistrySandbox sandbox;
    HKEY key = nullptr;
    if (RegOpenKeyExW(sandbox.Key(), nullptr, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return key;
  }
  static bool IsOpen(HKEY key) {
    DWORD subkeys = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
  }
};

// Movable blocks: their handles are checked by the allocator, so a freed one is recognised.
struct LocalKind {
  using Holder = UniqueLocal;
  static HLOCAL Make() { return LocalAlloc(LMEM_MOVEABLE, 64); }
  static bool IsOpen(HLOCAL block) { return LocalFlags(block) != LMEM_INVALID_HANDLE; }
};

struct GlobalKind {
  using Holder = UniqueGlobal;
  static HGLOBAL Make() { return GlobalAlloc(GMEM_MOVEABLE, 64); }
  static bool IsOpen(HGLOBAL block) { return GlobalFlags(block) != GMEM_INVALID_HANDLE; }
};

struct FindKind {
  using Holder = UniqueFindHandle;
  static HANDLE Make() {
    static testing::ScratchDir scratch;
    WIN32_FIND_DATAW entry{};
    return FindFirstFileW((scratch.Path() + L"\\*").c_str(), &entry);
  }
  static bool IsOpen(HANDLE search) {
    // The scratch directory holds "." and "..": an open search has an entry or ends normally.
    WIN32_FIND_DATAW entry{};
    SetLastError(0);
    return FindNextFileW(search, &entry) || GetLastError() == ERROR_NO_MORE_FILES;
  }
};

// Libraries the test program does not load otherwise: freeing the holder's reference unloads one.
struct ModuleKind {
  using Holder = UniqueModule;
  static HMODULE Make() {
    for (const wchar_t* name : {L"msimg32.dll", L"msacm32.dll"}) {
      if (GetModuleHandleW(name) == nullptr) return LoadLibraryW(name);
    }
    return nullptr;
  }
  static bool IsOpen(HMODULE module) {
    wchar_t path[MAX_PATH];
    return GetModuleFileNameW(module, path, MAX_PATH) != 0;
  }
};

template <class Kind>
class RealHolder : public ::testing::Test {
 protected:
  using Holder = typename Kind::Holder;
  using Value = typename Holder::Value;

  static Value MakeOpen() {
    const Value value = Kind::Make();
    EXPECT_NE(value, Holder().Get()) << "could not make the resource";
    EXPECT_TRUE(Kind::IsOpen(value));
    return value;
  }
};

using Kinds = ::testing::Types<EventKind, FileKind, KeyKind, LocalKind, GlobalKind, FindKind, ModuleKind>;
TYPED_TEST_SUITE(RealHolder, Kinds);

TYPED_TEST(RealHolder, DestructionClosesAndKeepsTheLastError) {
  using Holder = typename TestFixture::Holder;
  const auto value = TestFixture::MakeOpen();
  {
    const Holder holder(value);
    EXPECT_TRUE(holder.IsValid());
    SetLastError(kKeptError);
  }
  EXPECT_EQ(GetLastError(), kKeptError);
  EXPECT_FALSE(TypeParam::IsOpen(value));
}

TYPED_TEST(RealHolder, MovedFromHolderClosesNothing) {
  using Holder = typename TestFixture::Holder;
  const auto value = TestFixture::MakeOpen();
  Holder target;
  {
    Holder source(value);
    target = std::move(source);
  }
  EXPECT_TRUE(TypeParam::IsOpen(value));
  EXPECT_EQ(target.Get(), value);
  target.Reset();
  EXPECT_FALSE(TypeParam::IsOpen(value));
}

TYPED_TEST(RealHolder, ReleaseHandsOverWithoutClosing) {
  using Holder = typename TestFixture::Holder;
  const auto value = TestFixture::MakeOpen();
  typename TestFixture::Value released{};
  {
    Holder holder(value);
    released = holder.Release();
  }
  EXPECT_EQ(released, value);
  EXPECT_TRUE(TypeParam::IsOpen(value));
  Holder(released).Reset();
  EXPECT_FALSE(TypeParam::IsOpen(value));
}

TYPED_TEST(RealHolder, ResetClosesTheOldValueOnly) {
  using Holder = typename TestFixture::Holder;
  const auto first = TestFixture::MakeOpen();
  const auto second = TestFixture::MakeOpen();
  Holder holder(first);
  holder.Reset(second);
  EXPECT_FALSE(TypeParam::IsOpen(first));
  EXPECT_TRUE(TypeParam::IsOpen(second));
  EXPECT_EQ(holder.Get(), second);
  holder.Reset();
  EXPECT_FALSE(TypeParam::IsOpen(second));
}

// A close that fails sets the thread's last error; the holder puts the caller's back. Values no
// process ever holds (the system's closes reject them without touching memory).
TEST(RealHolderFailedClose, TheLastErrorSurvives) {
  const auto bogus = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFF0));
  SetLastError(kKeptError);
  UniqueHandle(bogus).Reset();
  EXPECT_EQ(GetLastError(), kKeptError);
  UniqueFileHandle(bogus).Reset();
  EXPECT_EQ(GetLastError(), kKeptError);
  UniqueModule(reinterpret_cast<HMODULE>(bogus)).Reset();
  EXPECT_EQ(GetLastError(), kKeptError);
  // The same closes without a holder do change it: the checks above can fail.
  CloseHandle(bogus);
  EXPECT_NE(GetLastError(), kKeptError);
}

// ---------------------------------------------------------------------------------------------

TEST(UniqueProcessInformation, ClosesBothHandlesOnceAndMovesAsOne) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  wchar_t commandLine[] = L"cmd.exe /c exit 3";
  UniqueProcessInformation started;
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, started.Put()))
      << GetLastError();
  const HANDLE process = started.Process();
  const HANDLE thread = started.Thread();
  ASSERT_TRUE(KernelHandleOpen(process));
  ASSERT_TRUE(KernelHandleOpen(thread));
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  {
    UniqueProcessInformation moved(std::move(started));
    EXPECT_FALSE(started.IsValid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.Process(), process);
    EXPECT_EQ(moved.Thread(), thread);
    SetLastError(kKeptError);
  }
  EXPECT_EQ(GetLastError(), kKeptError);
  EXPECT_FALSE(KernelHandleOpen(process));
  EXPECT_FALSE(KernelHandleOpen(thread));
}

TEST(UniqueProcessInformation, ReleaseAndResetWithOneHandle) {
  PROCESS_INFORMATION information{};
  information.hProcess = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(information.hProcess, nullptr);
  UniqueProcessInformation holder(information);
  const PROCESS_INFORMATION released = holder.Release();
  EXPECT_FALSE(holder.IsValid());
  EXPECT_EQ(released.hProcess, information.hProcess);
  EXPECT_TRUE(KernelHandleOpen(information.hProcess));
  holder.Reset(released);  // only the process handle: the null thread handle is not closed
  SetLastError(kKeptError);
  holder.Reset();
  EXPECT_EQ(GetLastError(), kKeptError);
  EXPECT_FALSE(KernelHandleOpen(information.hProcess));
}

// ---------------------------------------------------------------------------------------------

class ClipboardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    if (m_window != nullptr) DestroyWindow(m_window);
  }
  HWND m_window = nullptr;
};

TEST_F(ClipboardWindow, ClosesOnceWhenTheLastHolderEnds) {
  {
    UniqueClipboard outer;
    {
      UniqueClipboard opened = UniqueClipboard::Open(m_window);
      ASSERT_TRUE(opened.IsValid()) << GetLastError();
      EXPECT_EQ(GetOpenClipboardWindow(), m_window);
      outer = std::move(opened);
    }
    // The moved-from holder closed nothing.
    EXPECT_EQ(GetOpenClipboardWindow(), m_window);
    SetLastError(kKeptError);
  }
  EXPECT_EQ(GetLastError(), kKeptError);
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
}

}  // namespace
}  // namespace kesto
