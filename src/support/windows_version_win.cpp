/*
 * Connects the portable version logic to the running Windows. KernelVersionSource answers a
 * VersionSource's questions with system calls, and the free functions hand it to
 * DetermineRealWindowsVersion and the version tests. Functions of ntdll, version and netapi32 are
 * looked up at run time, so a missing one becomes an empty result or a failing status. Answers are
 * kept for the process: those of the tests in CachedTest's map under a mutex, the real version and
 * the bitness in function-local statics, which WindowsVersionText combines.
 */
#include "support/windows_version_win.h"

#include <lm.h>

#include <map>
#include <mutex>
#include <tuple>

#include "support/base_exception.h"
#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/registry_win.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// Version resources of this size or more are not read.
constexpr DWORD kMaxVersionResource = 1024 * 1024;

// Holds no data of its own, so one shared instance can serve all callers.
class KernelVersionSource : public VersionSource {
 public:
  std::optional<WindowsVersion> ReportedVersion() override {
    const auto getVersion = ZARoz::TryLookUp<ZARoz::DelayLoadNtdllDll>(&ZARoz::NtdllDll::RtlGetVersion);
    if (getVersion == nullptr) return std::nullopt;
    OSVERSIONINFOEXW info{};
    // The size tells the function which structure it is filling; being the extended one, it also
    // brings the service pack.
    info.dwOSVersionInfoSize = sizeof(info);
    if (getVersion(&info) != 0) return std::nullopt;
    WindowsVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.servicePackMajor = info.wServicePackMajor;
    version.build = info.dwBuildNumber;
    return version;
  }

  std::uint32_t Verify(const VersionQuery& query) override {
    // The status for a missing function differs from a revision mismatch, so Ask reports kBroken
    // instead of kNo and the probes stop at their first question.
    const auto verify = ZARoz::TryLookUp<ZARoz::DelayLoadNtdllDll>(&ZARoz::NtdllDll::RtlVerifyVersionInfo);
    // A system that cannot verify answers no question.
    if (verify == nullptr) return static_cast<std::uint32_t>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = query.major;
    info.dwMinorVersion = query.minor;
    // The structure holds the service pack in 16 bits; the probes stop at 9999, which fits.
    info.wServicePackMajor = static_cast<WORD>(query.servicePackMajor);
    info.dwBuildNumber = query.build;
    // The condition mask is built up field by field and must cover the same fields as typeMask.
    // The fields left out keep a zero value that the kernel does not compare.
    ULONGLONG mask = 0;
    if (query.typeMask & VER_MAJORVERSION) mask = VerSetConditionMask(mask, VER_MAJORVERSION, query.majorCondition);
    if (query.typeMask & VER_MINORVERSION) mask = VerSetConditionMask(mask, VER_MINORVERSION, query.minorCondition);
    if (query.typeMask & VER_SERVICEPACKMAJOR) {
      mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, query.servicePackCondition);
    }
    if (query.typeMask & VER_BUILDNUMBER) mask = VerSetConditionMask(mask, VER_BUILDNUMBER, query.buildCondition);
    return static_cast<std::uint32_t>(verify(&info, query.typeMask, mask));
  }

  std::optional<WindowsVersion> Kernel32Version() override {
    using ZARoz::DelayLoadVersionDll;
    using ZARoz::VersionDll;
    const auto getSize = ZARoz::TryLookUp<DelayLoadVersionDll>(&VersionDll::GetFileVersionInfoSizeW);
    const auto getInfo = ZARoz::TryLookUp<DelayLoadVersionDll>(&VersionDll::GetFileVersionInfoW);
    const auto query = ZARoz::TryLookUp<DelayLoadVersionDll>(&VersionDll::VerQueryValueW);
    if (!getSize || !getInfo || !query) return std::nullopt;
    const ncstring directory = SystemDirectory();
    if (directory.empty()) return std::nullopt;
    const ncstring path = directory + u"\\kernel32.dll";
    const wchar_t* file = WinText(path);
    DWORD ignored = 0;
    const DWORD size = getSize(file, &ignored);
    // A size of 0 means that the file has no readable version resource; the upper limit bounds the
    // allocation below.
    if (size == 0 || size >= kMaxVersionResource) return std::nullopt;
    datavect<BYTE> data(size);
    if (!getInfo(file, 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root block is returned as a pointer into data, so its numbers must be copied out while
    // data is alive.
    if (!query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
      return std::nullopt;
    }
    WindowsVersion version;
    // Each 32-bit half packs two 16-bit parts. For product version 10.0.19045.1 the upper half is
    // 0x000A0000, giving 10 and 0, and the high word of the lower half gives 19045.
    version.major = HIWORD(fixed->dwProductVersionMS);
    version.minor = LOWORD(fixed->dwProductVersionMS);
    version.build = HIWORD(fixed->dwProductVersionLS);
    return version;
  }

  std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() override {
    using ZARoz::DelayLoadNetapi32Dll;
    using ZARoz::Netapi32Dll;
    // Both functions are required before the call, because the buffer it allocates can only be
    // released with NetApiBufferFree.
    const auto getInfo = ZARoz::TryLookUp<DelayLoadNetapi32Dll>(&Netapi32Dll::NetWkstaGetInfo);
    const auto freeBuffer = ZARoz::TryLookUp<DelayLoadNetapi32Dll>(&Netapi32Dll::NetApiBufferFree);
    if (!getInfo || !freeBuffer) return std::nullopt;
    BYTE* buffer = nullptr;
    if (getInfo(nullptr, 100, &buffer) != NERR_Success || buffer == nullptr) return std::nullopt;
    const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
    // The numbers are copied before the buffer that info points into is freed.
    const std::pair<std::uint32_t, std::uint32_t> version{info->wki100_ver_major, info->wki100_ver_minor};
    freeBuffer(buffer);
    return version;
  }

  // REG_DWORD "UBR" in the 64-bit view; 0 when missing or of another type.
  std::uint32_t UpdateBuildRevision() override {
    ZARoz::CRegOpen<false> key(ZARoz::RegHklmSubkey{u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"},
                               ZARoz::kRegView64, KEY_QUERY_VALUE);
    if (!key.Succeeded()) return 0;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The size passed in limits the write to the four bytes of value; a longer entry makes the
    // call fail, and a shorter one or another type is rejected here.
    if (RegQueryValueExW(key.Key(), L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
      return 0;
    }
    return value;
  }
};

// Answers of the version tests, kept for the process.
bool CachedTest(int kind, DWORD a, DWORD b, DWORD c, bool (*test)(DWORD, DWORD, DWORD)) {
  static std::mutex mutex;
  static std::map<std::tuple<int, DWORD, DWORD, DWORD>, bool> answers;
  // The kind keeps different tests with equal numbers apart: "at least 10.0" and "exactly 10.0"
  // share a, b and c but not their answer.
  const auto key = std::make_tuple(kind, a, b, c);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = answers.find(key); found != answers.end()) return found->second;
  }
  // The test runs without the lock, so slow system calls do not block other lookups. Two threads
  // may both compute the same answer; emplace then keeps the first one stored.
  const bool answer = test(a, b, c);
  std::lock_guard<std::mutex> lock(mutex);
  answers.emplace(key, answer);
  return answer;
}

}  // namespace

VersionSource& SystemVersionSource() {
  static KernelVersionSource source;
  return source;
}

bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor) {
  // The lambda captures nothing, as it must convert to a plain function pointer; the numbers reach
  // it through CachedTest's arguments.
  return CachedTest(0, major, minor, servicePackMajor, [](DWORD a, DWORD b, DWORD c) {
    return VersionAtLeast(SystemVersionSource(), a, b, c);
  });
}

bool IsWindowsVersionExactly(DWORD major, DWORD minor) {
  return CachedTest(1, major, minor, 0, [](DWORD a, DWORD b, DWORD) { return VersionExactly(SystemVersionSource(), a, b); });
}

bool IsWindowsBuildAtLeast(DWORD build) {
  return CachedTest(2, build, 0, 0, [](DWORD a, DWORD, DWORD) { return BuildAtLeast(SystemVersionSource(), a); });
}

WindowsVersion GetRealWindowsVersion() {
  static const WindowsVersion version = DetermineRealWindowsVersion(SystemVersionSource());
  return version;
}

bool IsWindows64BitFor32BitProcess(const Wow64Functions& functions) {
  // Without IsWow64Process there is no WOW64: the answer is no.
  if (functions.isWow64Process == nullptr) return DecideWindows64Bit(false, false, 0);
  BOOL wow64 = FALSE;
  if (functions.isWow64Process(GetCurrentProcess(), &wow64)) return DecideWindows64Bit(false, wow64 != FALSE, 0);
  // Zeroed so that, when neither function is present, the architecture reads as 0, which is not
  // AMD64, and the answer is no.
  SYSTEM_INFO info{};
  if (functions.getNativeSystemInfo != nullptr) {
    functions.getNativeSystemInfo(&info);
  } else if (functions.getSystemInfo != nullptr) {
    functions.getSystemInfo(&info);
  }
  return DecideWindows64Bit(false, std::nullopt, info.wProcessorArchitecture);
}

bool IsWindows64Bit() {
  static const bool windows64Bit = [] {
#ifdef _WIN64
    // A 64-bit process settles the question by itself; the other two arguments are not looked at.
    return DecideWindows64Bit(true, std::nullopt, 0);
#else
    const ZARoz::NcDllKernel32& kernel32 = ZARoz::NcDllKernel32DelayLoad::Get();
    return IsWindows64BitFor32BitProcess({kernel32.IsWow64Process, kernel32.GetNativeSystemInfo, &GetSystemInfo});
#endif
  }();
  return windows64Bit;
}

ncstring WindowsVersionText() { return FormatWindowsVersion(GetRealWindowsVersion(), IsWindows64Bit()); }

}  // namespace kesto
