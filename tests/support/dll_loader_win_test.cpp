#include "support/dll_loader_win.h"

#include <gtest/gtest.h>

#include <string>

#include "common/module_paths_win.h"
#include "common/text_printers.h"
#include "support/exceptions.h"

namespace ZARoz {
namespace {

using kesto::testing::ModulePath;
using kesto::testing::SystemDirectory;

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST(DllLoader, LoadsFromTheSystemDirectory) {
  Advapi32Dll advapi;
  ASSERT_NE(advapi.Module(), nullptr);
  EXPECT_TRUE(SameTextIgnoringCase(ModulePath(advapi.Module()), SystemDirectory() + L"\\advapi32.dll"))
      << std::string(ModulePath(advapi.Module()).begin(), ModulePath(advapi.Module()).end());
  EXPECT_NE(advapi.RegDeleteKeyExW.Get(), nullptr);
  EXPECT_EQ(advapi.RegDeleteKeyExW.Error(), 0u);
}

TEST(DllLoader, AMissingFunctionFailsTheSameWayEveryTime) {
  Advapi32Dll advapi;
  // Not exported by this Wine; on Windows 6.0 and later it is.
  if (advapi.RegOpenKeyTransactedW.TryGet() != nullptr) GTEST_SKIP() << "the system has RegOpenKeyTransactedW";
  for (int i = 0; i < 2; ++i) {
    try {
      advapi.RegOpenKeyTransactedW.Get();
      FAIL();
    } catch (const kesto::WinApiError& e) {
      EXPECT_EQ(e.CallName(), u"GetProcAddress(RegOpenKeyTransactedW)");
      EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_PROC_NOT_FOUND));
    }
  }
  EXPECT_EQ(advapi.RegOpenKeyTransactedW.Error(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(DllLoader, KtmAndKernel32) {
  KtmW32Dll ktm;  // quiet: present in this Wine
  ASSERT_NE(ktm.Module(), nullptr);
  EXPECT_NE(ktm.CreateTransaction.TryGet(), nullptr);
  EXPECT_NE(ktm.CommitTransaction.TryGet(), nullptr);

  Kernel32Dll kernel;
  EXPECT_NE(kernel.GetFinalPathNameByHandleW.TryGet(), nullptr);
  EXPECT_NE(kernel.SetFileInformationByHandle.TryGet(), nullptr);
}

// Loaders of libraries that do not exist.
class MissingLibrary : public DllLoader {
 public:
  explicit MissingLibrary(std::uint32_t flags) { Init(L"KestoNoSuchLibrary.dll", flags); }
  DllFunction<void(WINAPI*)()> Anything{*this, "CreateTransaction"};
};

TEST(DllLoader, AMissingLibraryRaisesUnlessQuiet) {
  try {
    MissingLibrary loud(DllLoader::kAlteredSearchPath | DllLoader::kSystemDirectory);
    FAIL();
  } catch (const kesto::WinApiError& e) {
    EXPECT_EQ(e.CallName(), u"LoadLibraryEx()");
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_MOD_NOT_FOUND));
  }
  MissingLibrary quiet(DllLoader::kQuiet | DllLoader::kAlteredSearchPath | DllLoader::kSystemDirectory);
  EXPECT_EQ(quiet.Module(), nullptr);
  // The null module is asked, and answers nothing for this name.
  EXPECT_EQ(quiet.Anything.TryGet(), nullptr);
  EXPECT_THROW(quiet.Anything.Get(), kesto::WinApiError);
}

TEST(DllLoader, InitTwiceIsAnEnsureFailure) {
  class Twice : public DllLoader {
   public:
    Twice() {
      Init(L"Advapi32.dll", kAlteredSearchPath | kSystemDirectory);
      Init(L"Advapi32.dll", kAlteredSearchPath | kSystemDirectory);
    }
  };
  try {
    Twice twice;
    FAIL();
  } catch (const kesto::StrEnsureFailed& e) {
    const std::string text = kesto::ToUtf8ForTest(e.Description());
    EXPECT_NE(text.find("function 'DllLoader::Init', line "), std::string::npos) << text;
    EXPECT_NE(text.find(":\\n!m_hDll"), std::string::npos) << text;  // the printer shows the line break as \n
  }
}

TEST(DllLoader, ProcessWideLoadersAreCreatedOnce) {
  Advapi32Dll& first = DelayLoadAdvapi32Dll::Get().dll;
  Advapi32Dll& second = DelayLoadAdvapi32Dll::Get().dll;
  EXPECT_EQ(&first, &second);
  ASSERT_NE(DelayLoadRstrtMgrDll::Get().dll, nullptr);  // Windows 6.0 and later
  EXPECT_NE(DelayLoadRstrtMgrDll::Get().dll->RmStartSession.TryGet(), nullptr);
  EXPECT_NE(DelayLoadKtmW32Dll::Get().dll.Module(), nullptr);
  // GetTempPath2W is missing here; GetTickCount64 exists.
  EXPECT_NE(NcDllKernel32DelayLoad::Get().GetTickCount64, nullptr);
}

}  // namespace
}  // namespace ZARoz

namespace ZARoz {
namespace {

// The loaders of the libraries every process has: the same module and addresses that the loaded
// module gives, and the lookups the installer makes through them resolve.
TEST(DllLoader, AlwaysLoadedLibrariesGiveTheLoadedModule) {
  NtdllDll ntdll;
  EXPECT_EQ(ntdll.Module(), GetModuleHandleW(L"ntdll.dll"));
  const struct {
    DllEntry* entry;
  } ntdllEntries[] = {{&ntdll.RtlNtStatusToDosError},   {&ntdll.NtQueryVolumeInformationFile},
                      {&ntdll.NtQueryObject},           {&ntdll.NtSetInformationFile},
                      {&ntdll.RtlCompareUnicodeString}};
  for (const auto& e : ntdllEntries) {
    SCOPED_TRACE(e.entry->Name());
    EXPECT_EQ(e.entry->TryAddress(),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), e.entry->Name())));
    EXPECT_NE(e.entry->TryAddress(), nullptr);
  }
  Kernel32Dll kernel;
  EXPECT_EQ(kernel.Module(), GetModuleHandleW(L"kernel32.dll"));
  EXPECT_NE(kernel.IsWow64Process.TryGet(), nullptr);
  EXPECT_NE(kernel.CompareStringOrdinal.TryGet(), nullptr);
  EXPECT_NE(kernel.Wow64DisableWow64FsRedirection.TryGet(), nullptr);
  EXPECT_NE(kernel.Wow64RevertWow64FsRedirection.TryGet(), nullptr);
}

// A function the system lacks: TryLookUp gives null, raises nothing and leaves the thread's last
// error as it was (the callers go on without the function, often while reporting an error).
class LoaderWithAMissingFunction : public DllLoader {
 public:
  LoaderWithAMissingFunction() { Init(L"ntdll.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }
  DllFunction<void(WINAPI*)()> Missing{*this, "KestoNoSuchFunction"};
  DllEntry Present{*this, "RtlNtStatusToDosError"};
};
class DelayLoadLoaderWithAMissingFunction : public kesto::LazySingleton<DelayLoadLoaderWithAMissingFunction> {
 public:
  LoaderWithAMissingFunction dll;
};
// A library that cannot be loaded, by a loader that raises.
class DelayLoadMissingLibrary : public kesto::LazySingleton<DelayLoadMissingLibrary> {
 public:
  MissingLibrary dll{DllLoader::kAlteredSearchPath | DllLoader::kSystemDirectory};
};

TEST(DllLoader, TryLookUpGivesNullForWhatIsMissingAndKeepsTheLastError) {
  SetLastError(1234);
  EXPECT_EQ(TryLookUp<DelayLoadLoaderWithAMissingFunction>(&LoaderWithAMissingFunction::Missing), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_NE(TryLookUp<DelayLoadLoaderWithAMissingFunction>(&LoaderWithAMissingFunction::Present), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
  // The loader's constructor raises: null, nothing raised, the last error kept.
  EXPECT_EQ(TryLookUp<DelayLoadMissingLibrary>(&MissingLibrary::Anything), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
}  // namespace ZARoz
