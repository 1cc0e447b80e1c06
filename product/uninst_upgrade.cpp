#include "uninst_upgrade.h"

#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "product_console.h"
#include "support/scoped_handle_win.h"
#include "uninst_journal.h"
#include "uninst_removal.h"

namespace kesto::product {
namespace {

constexpr std::size_t kQueryBlockSize = 4096;
// The installation directory's protected list: LocalSystem and Administrators full control,
// Authenticated Users read and execute.
constexpr wchar_t kTempFolderAccessList[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;AU)";
constexpr std::size_t kQueryPathOffset = 8;
// The path's characters that fit beside its terminating 0.
constexpr std::size_t kQueryPathCharacters = (kQueryBlockSize - kQueryPathOffset) / sizeof(wchar_t) - 1;

#if KESTO_UNINST_TEST_SWITCHES
// The second process of "-testHandOff" carries this switch; it reports through the result block.
// Only the tests' build of the uninstaller (uninst_testable.exe) knows either switch.
constexpr std::wstring_view kHandedOffSwitch = L"-handedOff";
#endif

struct UpgradeOptions {
  std::wstring keyName;
  HANDLE resultBlock = nullptr;
  HANDLE doneEvent = nullptr;
  HANDLE queryMutex = nullptr;
  HANDLE queryBlock = nullptr;
  HANDLE queryEvent = nullptr;
  HANDLE answerEvent = nullptr;
  bool testHandOff = false;
  bool handedOff = false;
};

// A handle value as the installer writes it: hexadecimal digits, no prefix. 0 is no handle.
bool ParseHandle(std::wstring_view text, HANDLE& handle) {
  if (text.empty() || text.size() > sizeof(std::uintptr_t) * 2) return false;
  std::uintptr_t value = 0;
  for (const wchar_t c : text) {
    unsigned digit = 0;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<unsigned>(c - L'0');
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<unsigned>(c - L'A' + 10);
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<unsigned>(c - L'a' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  if (value == 0) return false;
  handle = reinterpret_cast<HANDLE>(value);
  return true;
}

// "M,Q,E,A".
bool ParseMoveQuery(std::wstring_view text, UpgradeOptions& options) {
  std::array<HANDLE, 4> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::size_t comma = text.find(L',');
    const bool last = i + 1 == handles.size();
    if (last != (comma == std::wstring_view::npos)) return false;
    if (!ParseHandle(text.substr(0, comma), handles[i])) return false;
    if (!last) text.remove_prefix(comma + 1);
  }
  options.queryMutex = handles[0];
  options.queryBlock = handles[1];
  options.queryEvent = handles[2];
  options.answerEvent = handles[3];
  return true;
}

// The options after the key name; false with the problem when they are not an upgrade run's.
bool ParseUpgradeOptions(int argc, wchar_t** argv, UpgradeOptions& options, std::string& problem) {
  UpgradeOptions parsed;
  if (argc < 2 || argv[1][0] == L'-' || argv[1][0] == L'\0') {
    problem = "the first argument is not the name of an uninstall entry";
    return false;
  }
  parsed.keyName = argv[1];
  bool upgradeMode = false;
  bool moveQuery = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring_view argument = argv[i];
    const std::size_t equals = argument.find(L'=');
    const std::wstring_view name = argument.substr(0, equals);
    const std::wstring_view value = equals == std::wstring_view::npos ? std::wstring_view() : argument.substr(equals + 1);
    const bool hasValue = equals != std::wstring_view::npos;
    bool valid = true;
    if (name == L"-unat" || name == L"-reinstall" || name == L"-reinstallFsDriver" || name == L"-keepFileAssoc" ||
        name == L"-skipUnregSvc" || name == L"-usingLogUtility" || name == L"-usingHvUpdateLauncher") {
      valid = !hasValue;
#if KESTO_UNINST_TEST_SWITCHES
    } else if (name == L"-testHandOff") {
      valid = !hasValue;
      parsed.testHandOff = true;
    } else if (name == kHandedOffSwitch) {
      valid = !hasValue;
      parsed.handedOff = true;
#endif
    } else if (name == L"-mode") {
      valid = value == L"upgrade" && !upgradeMode;
      upgradeMode = true;
    } else if (name == L"-result") {
      valid = parsed.resultBlock == nullptr && ParseHandle(value, parsed.resultBlock);
    } else if (name == L"-done") {
      valid = parsed.doneEvent == nullptr && ParseHandle(value, parsed.doneEvent);
    } else if (name == L"-moveQuery") {
      valid = !moveQuery && ParseMoveQuery(value, parsed);
      moveQuery = true;
    } else {
      valid = false;
    }
    if (!valid) {
      problem = "unknown or malformed option " + AsciiText(argument);
      return false;
    }
  }
  if (!upgradeMode || parsed.resultBlock == nullptr || parsed.doneEvent == nullptr || !moveQuery) {
    problem = "an upgrade run needs -mode=upgrade, -result=, -done= and -moveQuery=";
    return false;
  }
  options = std::move(parsed);
  return true;
}

const char* AnswerText(MoveAnswer answer) {
  switch (answer) {
    case MoveAnswer::kIgnore:
      return "leave it";
    case MoveAnswer::kRetry:
      return "try again";
    case MoveAnswer::kAbort:
      break;
  }
  return "abort";
}

std::uint32_t RandomNumber() {
  std::uint32_t value = 0;
  if (!RtlGenRandom(&value, sizeof(value))) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    value = static_cast<std::uint32_t>(counter.QuadPart) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
  }
  return value;
}

std::wstring Hex(std::uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text(8, L'0');
  for (std::size_t i = 8; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

// Where the hidden folder that takes the moved files goes: beside the installation directory (on
// its volume), or inside it when it is the root of a drive or share.
std::wstring TempFolderStem(std::wstring workDir) {
  while (!workDir.empty() && (workDir.back() == L'\\' || workDir.back() == L'/')) workDir.pop_back();
  const std::size_t separator = workDir.find_last_of(L"\\/");
  const bool unc = workDir.size() > 2 && workDir[0] == L'\\' && workDir[1] == L'\\';
  const bool shareRoot = unc && std::count(workDir.begin() + 2, workDir.end(), L'\\') <= 1;
  const bool driveRoot = !workDir.empty() && workDir.back() == L':';
  if (separator == std::wstring::npos || shareRoot || driveRoot) return workDir + L"\\~upgrade-";
  return workDir + L".~upgrade-";
}

struct MovedFile {
  std::wstring original;
  std::wstring moved;
};

class UpgradeRun {
 public:
  UpgradeRun(std::wstring keyName, const MoveQuery& query)
      : m_keyName(std::move(keyName)), m_query(query), m_ownPath(OwnPath()) {}

  unsigned Run() {
    Journal journal;
    if (!LoadJournal(m_keyName, journal)) return kLoadingFailed;
    WriteLine("Removing Halvern Kesto (" + AsciiText(m_keyName) + ") for a new installation");
    LeaveAndEndProcesses(journal);

    std::vector<std::wstring> elsewhere;
    std::vector<std::wstring> installed;
    for (const std::wstring& file : journal.files) {
      (IsBelow(file, journal.workDir) ? installed : elsewhere).push_back(file);
    }
    if (!installed.empty()) {
      if (!MakeTempFolder(journal.workDir)) return kFailed;
      m_undoPending = true;
      for (const std::wstring& file : installed) {
        if (!MoveOut(file)) return Restore();
      }
      m_undoPending = false;
    }
    return RemoveAll(journal, elsewhere);
  }

  // After an exception: while the files were being moved (the decision to remove them was not
  // taken yet) or put back, what is still moved goes back; later nothing is undone.
  unsigned RestoreAfterException() noexcept {
    if (!m_undoPending) return 0;
    try {
      return Restore();
    } catch (...) {
      return kFailed;
    }
  }

 private:
  // The folder the installed files wait in: made with the installation directory's protected
  // access list (not what the folder around it would pass on), and held open without delete
  // sharing until it is removed, so that nobody can rename or replace it while files move through.
  bool MakeTempFolder(const std::wstring& workDir) {
    const std::wstring stem = TempFolderStem(workDir);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kTempFolderAccessList, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      descriptor = nullptr;
    }
    const UniqueLocalOf<PSECURITY_DESCRIPTOR> descriptorHolder(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    DWORD error = descriptor == nullptr ? GetLastError() : ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 16 && error == ERROR_ALREADY_EXISTS; ++attempt) {
      const std::wstring folder = stem + Hex(RandomNumber());
      if (CreateDirectoryW(folder.c_str(), &attributes)) {
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
        m_tempFolder = folder;
        m_tempFolderHandle.Reset(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        const DWORD nameAttributes = GetFileAttributesW(folder.c_str());
        if (!m_tempFolderHandle || !GetFileInformationByHandle(m_tempFolderHandle.Get(), &information) ||
            nameAttributes == INVALID_FILE_ATTRIBUTES ||
            ((information.dwFileAttributes | nameAttributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          // Not the folder just made: nothing is moved anywhere.
          m_tempFolderHandle.Reset();
          m_tempFolder.clear();
          WriteLine("The folder " + AsciiText(folder) + " was changed as it was made; nothing was removed.");
          return false;
        }
        return true;
      }
      error = GetLastError();
    }
    WriteLine("Could not create a folder beside " + AsciiText(workDir) + " for the installed files (error " +
              std::to_string(error) + "); nothing was removed.");
    return false;
  }

  // Moves the file into the folder, asking the installer while it cannot; false on abort.
  bool MoveOut(const std::wstring& file) {
    const std::wstring target = m_tempFolder + L"\\" + std::to_wstring(m_moved.size() + 1);
    for (;;) {
      if (MoveFileExW(file.c_str(), target.c_str(), 0)) {
        m_moved.push_back({file, target});
        return true;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // already gone
      WriteLine("Could not move " + AsciiText(file) + " (error " + std::to_string(error) + ")");
      const MoveAnswer answer = m_query.Ask(error, file);
      WriteLine(std::string("The installer's answer: ") + AnswerText(answer));
      if (answer == MoveAnswer::kAbort) return false;
      if (answer == MoveAnswer::kIgnore) {
        m_left.push_back(file);
        return true;
      }
    }
  }

  // Puts every moved file back, the last first. 0 when all came back, else kFailed: what could
  // not go back stays in the folder.
  unsigned Restore() {
    m_undoPending = true;
    WriteLine("Putting the moved files back");
    while (!m_moved.empty()) {
      const MovedFile moved = m_moved.back();
      const bool back = MoveFileExW(moved.moved.c_str(), moved.original.c_str(), 0) != FALSE;
      const DWORD error = GetLastError();
      m_moved.pop_back();
      if (!back) {
        m_notRestored = true;
        WriteLine("Could not put back " + AsciiText(moved.original) + " (error " + std::to_string(error) +
                  "); it is kept as " + AsciiText(moved.moved));
      }
    }
    m_undoPending = false;
    if (m_notRestored) {
      WriteLine("Halvern Kesto was not restored completely.");
      return kFailed;
    }
    m_tempFolderHandle.Reset();
    if (!m_tempFolder.empty() && !RemoveDirectoryW(m_tempFolder.c_str())) {
      WriteLine("Could not remove " + AsciiText(m_tempFolder) + " (error " + std::to_string(GetLastError()) + ")");
    }
    WriteLine("Halvern Kesto was restored.");
    return 0;
  }

  unsigned RemoveAll(const Journal& journal, const std::vector<std::wstring>& elsewhere) {
    unsigned result = 0;
    Removal removal(m_ownPath);
    for (const MovedFile& moved : m_moved) {
      if (SamePath(moved.original, m_ownPath)) {
        // This program's own file: free when it ends, so it needs no restart before the new
        // installation.
        if (!DeleteFileW(moved.moved.c_str())) removal.DeleteAtRestart(moved.moved);
      } else if (!removal.DeleteFileEntry(moved.moved)) {
        result |= kRestartInPlace;
      }
    }
    m_tempFolderHandle.Reset();
    if (!m_tempFolder.empty() && !RemoveDirectoryW(m_tempFolder.c_str())) removal.DeleteAtRestart(m_tempFolder);
    for (const std::wstring& file : m_left) {
      if (removal.DeleteAtRestart(file)) result |= kRestartInPlace;
    }
    for (const std::wstring& file : elsewhere) {
      if (!removal.DeleteFileEntry(file)) result |= kRestartInPlace;
    }
    if (!removal.FinishJournal(journal)) return result | kFailed;
    WriteLine("Halvern Kesto was removed.");
    return result;
  }

  std::wstring m_keyName;
  const MoveQuery& m_query;
  std::wstring m_ownPath;
  std::wstring m_tempFolder;
  UniqueFileHandle m_tempFolderHandle;  // held while files move through the folder
  std::vector<MovedFile> m_moved;  // in the order moved
  std::vector<std::wstring> m_left;  // answered with "leave it"
  // Moved files wait to go back when the run ends early.
  bool m_undoPending = false;
  bool m_notRestored = false;
};

#if KESTO_UNINST_TEST_SWITCHES
// The command line after the program's name.
std::wstring_view ArgumentsOf(std::wstring_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const std::size_t close = commandLine.find(L'"', 1);
    i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
  }
  while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
  return commandLine.substr(i);
}

// Starts this program again with the same arguments and kHandedOffSwitch; the second process
// inherits the installer's objects. False (with the thread's error) when it cannot be started.
bool HandOff(const UpgradeOptions& options) {
  for (const HANDLE handle : {options.resultBlock, options.doneEvent, options.queryMutex, options.queryBlock,
                              options.queryEvent, options.answerEvent}) {
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
  }
  std::wstring command = L"\"" + OwnPath() + L"\" " + std::wstring(ArgumentsOf(GetCommandLineW())) + L" " +
                         std::wstring(kHandedOffSwitch);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  UniqueProcessInformation process;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        process.Put()) != FALSE;
}
#endif

}  // namespace

MoveAnswer MoveQuery::Ask(DWORD error, std::wstring_view path) const {
  if (!ResetEvent(m_answerEvent)) return MoveAnswer::kAbort;
  const std::uint32_t code = error;
  std::memcpy(m_block + 4, &code, sizeof(code));
  const std::size_t length = std::min(path.size(), kQueryPathCharacters);
  std::memcpy(m_block + kQueryPathOffset, path.data(), length * sizeof(wchar_t));
  std::memset(m_block + kQueryPathOffset + length * sizeof(wchar_t), 0, sizeof(wchar_t));
  if (!SetEvent(m_queryEvent)) return MoveAnswer::kAbort;
  // The installer holds the mutex as long as it lives: the mutex comes free only when it is gone.
  const HANDLE waits[] = {m_answerEvent, m_mutex};
  const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (waited == WAIT_OBJECT_0) {
    std::uint32_t answer = 0;
    std::memcpy(&answer, m_block, sizeof(answer));
    if (answer <= static_cast<std::uint32_t>(MoveAnswer::kAbort)) return static_cast<MoveAnswer>(answer);
    WriteLine("The installer gave no valid answer (" + std::to_string(answer) + ")");
    return MoveAnswer::kAbort;
  }
  if (waited == WAIT_OBJECT_0 + 1 || waited == WAIT_ABANDONED_0 + 1) {
    ReleaseMutex(m_mutex);
    WriteLine("The installer has ended");
  }
  return MoveAnswer::kAbort;
}

unsigned Upgrade(int argc, wchar_t** argv) {
  UpgradeOptions options;
  std::string problem;
  if (!ParseUpgradeOptions(argc, argv, options, problem)) {
    WriteLine("Usage error: " + problem + ".");
    WriteLine("Usage: uninst.exe \"KEY\" -unat -mode=upgrade -result=R -done=D -reinstall -moveQuery=M,Q,E,A");
    return kUsageError;
  }
  // The inherited objects, closed when the run ends.
  const UniqueHandle resultBlock(options.resultBlock);
  const UniqueHandle doneEvent(options.doneEvent);
  const UniqueHandle queryMutex(options.queryMutex);
  const UniqueHandle queryBlock(options.queryBlock);
  const UniqueHandle queryEvent(options.queryEvent);
  const UniqueHandle answerEvent(options.answerEvent);
  const UniqueMappedView resultView(MapViewOfFile(resultBlock.Get(), FILE_MAP_WRITE, 0, 0, sizeof(std::uint32_t)));
  const UniqueMappedView queryView(MapViewOfFile(queryBlock.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kQueryBlockSize));
  if (!resultView || !queryView) {
    WriteLine("Usage error: -result= or -moveQuery= names no shared memory of this process (error " +
              std::to_string(GetLastError()) + ").");
    return kUsageError;
  }

#if KESTO_UNINST_TEST_SWITCHES
  if (options.testHandOff && !options.handedOff) {
    if (HandOff(options)) {
      WriteLine("The upgrade run goes on in a second process.");
      return kHandedOff;
    }
    WriteLine("The second process could not be started (error " + std::to_string(GetLastError()) +
              "); the upgrade run goes on in this one.");
  }
#endif

  const MoveQuery query(queryMutex.Get(), queryView.Get(), queryEvent.Get(), answerEvent.Get());
  unsigned result = 0;
  std::optional<UpgradeRun> run;
  try {
    run.emplace(options.keyName, query);
    result = run->Run();
  } catch (...) {
    result = kExceptionCaught | (run ? run->RestoreAfterException() : 0);
  }
  if (options.handedOff) {
    const std::uint32_t value = result;
    std::memcpy(resultView.Get(), &value, sizeof(value));
    if (!SetEvent(doneEvent.Get())) WriteLine("SetEvent failed (error " + std::to_string(GetLastError()) + ")");
  }
  return result;
}

}  // namespace kesto::product
