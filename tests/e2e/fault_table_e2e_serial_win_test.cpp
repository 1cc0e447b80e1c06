// One table of real faults at every step of an installation and a replacement by the real
// KestoInstaller.exe: a damaged payload, files in the way, a registry key that refuses writes, the
// event source that cannot be registered, the lock of another installer, an existing uninstaller that
// fails, a full disk. Each row runs the installer once and compares the machine whole before and
// after: the folder the rows install into (files, contents, attributes), the small drive, the
// temporary folder, the Uninstall key in both registry views, the event source, the pending-rename
// list and the maker's lock folder. Apart from the rows below, an installation killed in the middle
// of its files and the next run over what it left. These runs change what the whole prefix shares:
// they run alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <commctrl.h>

#include "common/control_text_win.h"
#include "common/dialog_driver_win.h"
#include "common/file_tree_win.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "common/test_text.h"
#include "common/wait_win.h"
#include "e2e/installation_state.h"
#include "payload/lzma_chunk_decoder.h"
#include "payload/payload_container.h"
#include "payload/payload_memory.h"
#include "lzma_alone_encoder.h"
#include "payload_packer.h"
#include "record_stream_writer.h"

namespace kesto::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::wstring, testing::FileTreeEntry>;

const std::wstring kRoot = L"C:\\KestoFault";
const std::wstring kDirectory = L"C:\\KestoFault\\Kesto";
// A drive of 640 KB that the test harness mounts where the machine lets it (see README).
const std::wstring kSmallDrive = L"S:\\";

std::wstring LockFolder() { return LockFile().substr(0, LockFile().rfind(L'\\')); }

bool SmallDriveMounted() {
  ULARGE_INTEGER total{};
  return GetDriveTypeW(kSmallDrive.c_str()) == DRIVE_FIXED &&
         GetDiskFreeSpaceExW(kSmallDrive.c_str(), nullptr, &total, nullptr) && total.QuadPart <= 1024 * 1024;
}

// The names directly in the user's temporary folder.
std::set<std::wstring> TempNames() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((std::wstring(temp) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") names.insert(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::wstring SystemDirectory() { return SystemProgram().substr(0, SystemProgram().rfind(L'\\')); }

// The event-source program and whatever else of its name lies in the system directory.
std::map<std::wstring, std::string> SystemPrograms() {
  std::map<std::wstring, std::string> files;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((SystemDirectory() + L"\\HvEventSource*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    files[found.cFileName] = testing::ReadTestFile(SystemDirectory() + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}


// Everything an installation or a replacement may touch.
struct MachineState {
  Tree root;
  Tree smallDrive;
  Tree lockFolder;
  std::set<std::wstring> temp;
  std::string uninstall64;
  std::string uninstall32;
  std::string eventSource;
  std::map<std::wstring, std::string> systemPrograms;  // HvEventSource* in the system directory
  testing::RawPendingRenames pendingRenames;
  bool operator==(const MachineState&) const = default;
};

MachineState Capture() {
  MachineState s;
  s.root = testing::FileTreeWithAttributes(kRoot);
  if (SmallDriveMounted()) s.smallDrive = testing::FileTreeWithAttributes(L"S:");
  s.lockFolder = testing::FileTreeWithAttributes(LockFolder());
  s.temp = TempNames();
  s.uninstall64 = KeyText(kUninstallRoot, KEY_WOW64_64KEY);
  s.uninstall32 = KeyText(kUninstallRoot, KEY_WOW64_32KEY);
  s.eventSource = KeyText(kSourceKey, KEY_WOW64_64KEY);
  s.systemPrograms = SystemPrograms();
  s.pendingRenames = testing::ReadRealPendingRenames();
  return s;
}

// The parts that differ, for the failure message.
std::string Differences(const MachineState& before, const MachineState& after) {
  std::string text;
  const auto names = [](const std::set<std::wstring>& set) {
    std::string joined;
    for (const std::wstring& name : set) joined += "  " + Narrow(name) + "\n";
    return joined;
  };
  if (before.root != after.root) text += "C:\\KestoFault before:\n" + testing::Printable(before.root) + "after:\n" + testing::Printable(after.root);
  if (before.smallDrive != after.smallDrive) text += "S: before:\n" + testing::Printable(before.smallDrive) + "after:\n" + testing::Printable(after.smallDrive);
  if (before.lockFolder != after.lockFolder) text += "lock folder before:\n" + testing::Printable(before.lockFolder) + "after:\n" + testing::Printable(after.lockFolder);
  if (before.temp != after.temp) text += "temporary folder before:\n" + names(before.temp) + "after:\n" + names(after.temp);
  if (before.uninstall64 != after.uninstall64) text += "Uninstall (64-bit view) before:\n" + before.uninstall64 + "after:\n" + after.uninstall64;
  if (before.uninstall32 != after.uninstall32) text += "Uninstall (32-bit view) before:\n" + before.uninstall32 + "after:\n" + after.uninstall32;
  if (before.eventSource != after.eventSource) text += "event source before:\n" + before.eventSource + "after:\n" + after.eventSource;
  if (before.systemPrograms != after.systemPrograms) {
    const auto list = [](const std::map<std::wstring, std::string>& files) {
      std::string lines;
      for (const auto& [name, content] : files) lines += "  " + Narrow(name) + " " + std::to_string(content.size()) + " bytes\n";
      return lines;
    };
    text += "event-source programs before:\n" + list(before.systemPrograms) + "after:\n" + list(after.systemPrograms);
  }
  if (before.pendingRenames != after.pendingRenames) {
    const auto entries = [](const testing::RawPendingRenames& list) {
      std::string lines;
      for (const std::wstring& entry : testing::PendingEntriesOf(list)) lines += "  \"" + Narrow(entry) + "\"\n";
      return lines;
    };
    text += "pending renames before:\n" + entries(before.pendingRenames) + "after:\n" + entries(after.pendingRenames);
  }
  return text;
}

// The event source registered as an installation leaves it, so that the rows start from one state:
// a run that stops at Wine's insecure drive registers it first.
void EnsureEventSource() {
  if (ReadRegistration().exists && Exists(SystemProgram())) return;
  RemoveEventSource();
  const auto run = RunChild(Installer() + L" -installDir=" + kDirectory + L" -acceptEULA", 60000);
  ASSERT_EQ(run.exitCode, 108u) << run.output;
  ASSERT_TRUE(ReadRegistration().exists);
}

// The installer's payload and where the product program lies in it, compressed.
struct PayloadMap {
  Bytes payload;
  std::size_t programStart = 0;  // the first compressed length whose decoding reaches the program
  std::size_t programEnd = 0;    // ... and its last byte
};

// How much of the decompressed stream the first `length` bytes of the container give.
std::uint64_t DecodedLength(const Bytes& payload, std::size_t length) {
  const PayloadContainer container = ReadContainerHeader(std::span(payload.data(), length));
  LzmaChunkDecoder decoder(container, DefaultPayloadMemory(), 4096);
  try {
    while (decoder.Remaining() > 0) decoder.DecodeNextChunk();
  } catch (const std::exception&) {
  }
  return decoder.Produced();
}

const PayloadMap& MapPayload() {
  static const PayloadMap map = [] {
    PayloadMap m;
    m.payload = packer::ReadWholeFile(BuiltProgramPath(L"..\\payload\\kesto-payload.lzma"));
    const Bytes program = packer::ReadWholeFile(BuiltProgramPath(L"..\\product\\stage\\Kesto.exe"));
    const PayloadContainer container = ReadContainerHeader(m.payload);
    LzmaChunkDecoder decoder(container, DefaultPayloadMemory());
    Bytes decoded;
    while (decoder.Remaining() > 0) {
      const auto chunk = decoder.DecodeNextChunk();
      decoded.insert(decoded.end(), chunk.begin(), chunk.end());
    }
    const auto found = std::search(decoded.begin(), decoded.end(), program.begin(), program.end());
    if (found == decoded.end() || program.empty()) return m;
    const std::uint64_t first = static_cast<std::uint64_t>(found - decoded.begin());
    const std::uint64_t last = first + program.size() - 1;
    // The decoded length grows with the compressed length: the smallest length reaching each byte.
    const auto reaching = [&](std::uint64_t target) {
      std::size_t low = 13, high = m.payload.size();
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (DecodedLength(m.payload, middle) > target) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      return low;
    };
    m.programStart = reaching(first);
    m.programEnd = reaching(last);
    return m;
  }();
  return map;
}

enum class Damage { BeforeProgram, InsideProgram, AfterProgram };

// A copy of the installer whose payload has 16 bytes inverted at the place named.
std::wstring DamagedInstaller(const testing::ScratchDir& copies, Damage damage) {
  const PayloadMap& map = MapPayload();
  EXPECT_LT(map.programStart, map.programEnd) << "the product program was not found in the payload";
  if (map.programStart >= map.programEnd) return L"";
  Bytes payload = map.payload;
  std::size_t offset = 0;
  switch (damage) {
    case Damage::BeforeProgram: offset = 13 + (map.programStart - 13) / 2; break;
    case Damage::InsideProgram: offset = map.programStart + (map.programEnd - map.programStart) / 2; break;
    case Damage::AfterProgram: offset = map.programEnd + (payload.size() - map.programEnd) / 2; break;
  }
  for (std::size_t i = offset; i < offset + 16 && i < payload.size(); ++i) payload[i] ^= 0xFF;
  const std::wstring program = InstallerCarrying(payload, copies.Path(), L"KestoDamaged.exe");
  if (program.empty()) return L"";
  return QuoteArgument(program);
}

// Something the row holds only while the installer runs (it would keep the pictures from reading).
using Held = std::shared_ptr<void>;

// The lock as another installer holds it: the file open without sharing, gone when closed.
Held HoldInstallerLock() {
  const HANDLE file = CreateFileW(LockFile().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  return Held(file, [](HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  });
}

Held HoldFile(const std::wstring& path) {
  auto held = std::make_shared<HeldFile>(path);
  EXPECT_TRUE(held->Held()) << Narrow(path);
  return held;
}

void MakeFile(const std::wstring& path, const std::string& content, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  ASSERT_TRUE(testing::WriteTestFile(path, content)) << Narrow(path);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
}

void MakeDirectory(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << Narrow(path); }

void SetEntryValue(const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A registered newer installation whose uninstaller (the probe) ends with the code given.
void RegisterFailingUninstaller(const wchar_t* code) {
  SetEntryValue(L"Version", L"9.67-70");
  SetEntryValue(L"InstallDir", kDirectory);
  SetEntryValue(L"UninstallString",
                L"\"" + BuiltProgramPath(L"upgrade_uninstaller_probe.exe") + L"\" \"exit:" + code + L"\"");
}

// A deep directory, whose journal is longer than the registry value takes: it goes to a file.
std::wstring DeepDirectory() {
  std::wstring directory = kRoot;
  for (int i = 0; i < 4; ++i) directory += L"\\A-rather-long-folder-name-to-make-the-journal-long-" + std::to_wstring(i);
  return directory;
}

// A copy of the installer whose payload's uninstaller is the upgrade probe (with the product's other
// files after it): the probe runs the script of KESTO_PROBE_SCRIPT, as the row sets it.
std::wstring InstallerWithProbeUninstaller(const testing::ScratchDir& copies) {
  packer::RecordStreamWriter writer;
  for (const std::wstring& name : kProductFiles) {
    packer::PackedFileGroup group;
    group.name = Narrow(name);
    group.fileClass = name == L"uninst.exe" ? 1 : 4;
    writer.AppendFileGroup(group, packer::ReadWholeFile(name == L"uninst.exe"
                                                            ? BuiltProgramPath(L"upgrade_uninstaller_probe.exe")
                                                            : BuiltProgramPath((L"..\\product\\stage\\" + name).c_str())));
  }
  const Bytes records = writer.Take();
  const Bytes payload = packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
  const std::wstring program = InstallerCarrying(payload, copies.Path(), L"KestoProbeUninstaller.exe");
  return program.empty() ? program : QuoteArgument(program);
}

// The probe's script while the installer runs.
std::shared_ptr<void> ProbeScript(const wchar_t* script) {
  SetEnvironmentVariableW(L"KESTO_PROBE_SCRIPT", script);
  return std::shared_ptr<void>(nullptr, [](void*) { SetEnvironmentVariableW(L"KESTO_PROBE_SCRIPT", nullptr); });
}

class FaultTable;

struct FaultRow {
  const char* name;
  // Arranges the machine before its first picture (what it makes is part of the machine).
  std::function<void(FaultTable&)> prepare;
  // Held while the installer runs only.
  std::function<Held()> during;
  // The program (quoted) and its arguments.
  std::function<std::wstring(FaultTable&)> command;
  // The answers to the questions of an interactive run, in order.
  std::vector<int> answers;
  DWORD exitCode;
  // Lines of the output, in this order (other lines may come between them).
  std::vector<std::string> lines;
  // What the run leaves by design: checked, taken out of the second picture and off the machine.
  std::function<void(const MachineState& before, MachineState& after)> stays = nullptr;
};

// Google Test prints a row by its name.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class FaultTable : public ::testing::TestWithParam<FaultRow> {
 public:
  // Kept until the row's end (keys whose access the row changed give it back as they go).
  std::vector<std::shared_ptr<void>> kept;
  testing::ScratchDir copies;

 protected:
  void SetUp() override {
    Clean();
    EnsureEventSource();
    // The maker's folder exists after the first installation of any product of the maker and
    // stays: the rows start with it.
    CreateDirectoryW(LockFolder().c_str(), nullptr);
  }
  void TearDown() override {
    kept.clear();
    Clean();
  }
  static void Clean() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(kRoot);
    if (SmallDriveMounted()) RemoveTree(L"S:\\Kesto");
  }

  testing::RealPendingRenamesKeeper m_pendingRenames;
};

TEST_P(FaultTable, LeavesTheMachineAsItWas) {
  const FaultRow& row = GetParam();
  if (row.prepare) row.prepare(*this);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::wstring command = row.command(*this);
  ASSERT_FALSE(command.empty());
  const MachineState before = Capture();

  std::vector<std::string> problems;
  testing::ChildResult run;
  {
    const Held held = row.during ? row.during() : nullptr;
    run = RunAnswering(command, row.answers, problems);
  }
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
  std::size_t from = 0;
  for (const std::string& line : row.lines) {
    const std::size_t at = run.output.find(testing::Crlf(line), from);
    EXPECT_NE(at, std::string::npos) << "missing (in this order): " << line << "\n" << run.output;
    if (at != std::string::npos) from = at + line.size();
  }

  MachineState after = Capture();
  if (row.stays) row.stays(before, after);
  EXPECT_TRUE(after == before) << Differences(before, after) << "output:\n" << run.output;
}

const std::string kAborting = "Aborting...\n\n";
const std::string kDecodeFailed = "\nERROR: Exception caught: LzmaDecode() failed: error ";
const std::string kNote = "Note: Use the -force parameter to continue despite failure\n";

std::wstring Install(const std::wstring& directory, const wchar_t* options = L" -acceptEULA -force") {
  return Installer() + L" " + QuoteArgument(L"-installDir=" + directory) + options;
}

// The entries a run added to the pending-rename list: deletions only, of the paths given.
void ExpectAddedDeletions(const MachineState& before, MachineState& after, std::set<std::wstring> paths) {
  std::vector<std::wstring> added = testing::PendingEntriesOf(after.pendingRenames);
  const std::vector<std::wstring> kept = testing::PendingEntriesOf(before.pendingRenames);
  ASSERT_GE(added.size(), kept.size());
  ASSERT_TRUE(std::equal(kept.begin(), kept.end(), added.begin())) << "entries before the run were changed";
  added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(kept.size()));
  std::set<std::wstring> deleted;
  for (std::size_t i = 0; i + 1 < added.size(); i += 2) {
    EXPECT_EQ(added[i + 1], L"") << "not a deletion: " << Narrow(added[i]);
    deleted.insert(added[i].starts_with(L"\\??\\") ? added[i].substr(4) : added[i]);
  }
  EXPECT_EQ(added.size() % 2, 0u);
  EXPECT_EQ(deleted, paths);
  after.pendingRenames = before.pendingRenames;
}

// A registration that failed moved the program it found aside, to be deleted at the next restart;
// the program extracted in its place stays, as every registration leaves it.
void ProgramMovedAside(const MachineState& before, MachineState& after) {
  std::set<std::wstring> moved;
  for (auto it = after.systemPrograms.begin(); it != after.systemPrograms.end();) {
    if (before.systemPrograms.count(it->first) != 0) {
      ++it;
      continue;
    }
    EXPECT_TRUE(it->first.starts_with(L"HvEventSource.exe") && it->first.find(L".bak") != std::wstring::npos)
        << Narrow(it->first);
    EXPECT_EQ(it->second, before.systemPrograms.at(L"HvEventSource.exe")) << "not the program that was there";
    const std::wstring path = SystemDirectory() + L"\\" + it->first;
    moved.insert(path);
    DeleteFileW(path.c_str());
    it = after.systemPrograms.erase(it);
  }
  EXPECT_EQ(moved.size(), 1u);
  ExpectAddedDeletions(before, after, moved);
}

std::vector<FaultRow> Rows() {
  const auto damaged = [](Damage damage) {
    return [damage](FaultTable& t) {
      const std::wstring program = DamagedInstaller(t.copies, damage);
      return program.empty() ? program : program + L" -installDir=" + kDirectory + L" -acceptEULA -force";
    };
  };
  const auto install = [](FaultTable&) { return Install(kDirectory); };
  const auto unattended = [](FaultTable&) { return Install(kDirectory, L" -acceptEULA"); };
  const std::string kestoExe = Narrow(kDirectory) + "\\Kesto.exe";
  const auto probeRow = [](const char* name, const wchar_t* script, std::vector<int> answers, DWORD exitCode,
                           const std::string& ending) {
    return FaultRow{name,
                    [](FaultTable&) {
                      const auto run = RunChild(Install(kDirectory), 60000);
                      ASSERT_EQ(run.exitCode, 0u) << run.output;
                    },
                    [script] { return ProbeScript(script); },
                    [](FaultTable& t) {
                      const std::wstring program = InstallerWithProbeUninstaller(t.copies);
                      return program.empty() ? program
                                             : program + L" -installDir=" + kDirectory + L" -acceptEULA -interactive";
                    },
                    std::move(answers),
                    exitCode,
                    {"Extracting new uninstaller\n", "Warning: " + kUninstallerFolderInsecure + "\n",
                     "Starting uninstaller\n", ending}};
  };
  return {
      // The payload: 16 bytes inverted before, inside and after the compressed product program. The
      // files written so far go again.
      {"PayloadDamagedBeforeTheProductProgram", nullptr, nullptr, damaged(Damage::BeforeProgram), {}, 150u,
       {"Extracting file \"" + Narrow(kDirectory) + "\\uninst.exe\"\n", "Rollback: Removing previously created file ",
        kDecodeFailed}},
      {"PayloadDamagedInsideTheProductProgram", nullptr, nullptr, damaged(Damage::InsideProgram), {}, 150u,
       {"Extracting file \"" + kestoExe + "\"\n", "Rollback: Removing previously created file \"" + kestoExe + "\"\n",
        kDecodeFailed}},
      {"PayloadDamagedAfterTheProductProgram", nullptr, nullptr, damaged(Damage::AfterProgram), {}, 150u,
       {"Extracting file \"" + kestoExe + "\"\n", "Extracting file \"" + Narrow(kDirectory) + "\\ViDada32.exe\"\n",
        "Rollback: Removing previously created file \"" + kestoExe + "\"\n", kDecodeFailed}},
      // A file of the product held open without sharing by a running program: the files written
      // before it go, the one replaced before it comes back.
      {"ProductFileHeldOpen",
       [](FaultTable&) {
         MakeDirectory(kRoot);
         MakeDirectory(kDirectory);
         MakeFile(kDirectory + L"\\uninst.exe", "the old uninstaller");
         MakeFile(kDirectory + L"\\Kesto.exe", "the running program");
       },
       [] { return HoldFile(kDirectory + L"\\Kesto.exe"); }, install, {}, 109u,
       {"Extracting file \"" + kestoExe + "\"\n", "ERROR: Extracting file failed: CreateFile(): Windows error 32: ",
        kAborting, "Rollback: Restoring replaced file \"" + Narrow(kDirectory) + "\\uninst.exe\"\n"}},
      // A file where a directory of the path must go.
      {"FileWhereADirectoryMustGo",
       [](FaultTable&) {
         MakeDirectory(kRoot);
         MakeFile(kRoot + L"\\Apps", "a file");
       },
       nullptr, [](FaultTable&) { return Install(kRoot + L"\\Apps\\Kesto"); }, {}, 101u,
       {"Creating directory \"C:\\KestoFault\\Apps\"\nERROR: Creating directory failed: The specified path already "
        "exists and is not a directory.\n" +
        kAborting}},
      // A directory where a product file must go.
      {"DirectoryWhereAFileMustGo",
       [](FaultTable&) {
         MakeDirectory(kRoot);
         MakeDirectory(kDirectory);
         MakeDirectory(kDirectory + L"\\Kesto.exe");
         MakeFile(kDirectory + L"\\notes.txt", "mine");
       },
       nullptr, install, {}, 109u,
       {"Extracting file \"" + kestoExe + "\"\nWarning: The specified file already exists\nERROR: Extracting file failed: "
        "CreateFile(): Windows error 5: ",
        kAborting, "Rollback: Removing previously created file \"" + Narrow(kDirectory) + "\\uninst.exe\"\n"}},
      // A read-only file of an earlier copy where a product file goes; then the uninstall entry
      // cannot be written, so that the run fails after the file was replaced. The user accepts
      // Wine's drive, the list read back from the existing directory and the overwrite.
      {"ReadOnlyExistingFile",
       [](FaultTable& t) {
         MakeDirectory(kRoot);
         MakeDirectory(kDirectory);
         MakeFile(kDirectory + L"\\KestoDefaults.ini", "the user's settings", FILE_ATTRIBUTE_READONLY);
         auto locked = std::make_shared<LockedUninstallEntry>();
         ASSERT_TRUE(locked->Ready());
         t.kept.push_back(locked);
       },
       nullptr, [](FaultTable&) { return Install(kDirectory, L" -acceptEULA -interactive"); }, {kYes, kYes, kYes, kNo},
       113u,
       {"Extracting file \"" + Narrow(kDirectory) + "\\KestoDefaults.ini\"\nWarning: The specified file already exists\n",
        "ERROR: Registering uninstaller failed: ",
        "Rollback: Restoring replaced file \"" + Narrow(kDirectory) + "\\KestoDefaults.ini\"\n"}},
      // The uninstall entry may not be written (its access list lets everyone only read it): the
      // user answers Yes to the questions about Wine's drive and the list read back from the new
      // directory, and No to the failed registration.
      {"UninstallKeyCannotBeWritten",
       [](FaultTable& t) {
         auto locked = std::make_shared<LockedUninstallEntry>();
         ASSERT_TRUE(locked->Ready());
         t.kept.push_back(locked);
       },
       nullptr, [](FaultTable&) { return Install(kDirectory, L" -acceptEULA -interactive"); }, {kYes, kYes, kNo}, 113u,
       {"Registering uninstaller\n", "ERROR: Registering uninstaller failed: ", kAborting}},
      // The parameter file of a long journal cannot be written: a folder has its name.
      {"ParameterFileCannotBeWritten",
       [](FaultTable&) {
         std::wstring level = kRoot;
         MakeDirectory(level);
         for (int i = 0; i < 4; ++i) {
           level += L"\\A-rather-long-folder-name-to-make-the-journal-long-" + std::to_wstring(i);
           MakeDirectory(level);
         }
         MakeDirectory(level + L"\\UninstallParam");
       },
       nullptr, [](FaultTable&) { return Install(DeepDirectory()); }, {}, 109u,
       {"\\UninstallParam\"\nWarning: The specified file already exists\n",
        "ERROR: Installing file failed: CreateFile(): Windows error 5: ", kAborting}},
      // The event-source program fails "register" (its key may only be read): without "-force"
      // the run ends there. The program stays in the system directory, as a registration leaves it.
      {"EventSourceProgramFailsToRegister",
       [](FaultTable& t) {
         RemoveEventSource();
         // The program as an earlier registration left it; its key readable only.
         EnsureEventSource();
         RemoveSourceKey();
         ASSERT_TRUE(CreateReadOnlySourceKey());
         t.kept.push_back(std::shared_ptr<void>(nullptr, [](void*) { RemoveSourceKey(); }));
       },
       nullptr, [](FaultTable&) { return Install(kDirectory, L" -acceptEULA"); }, {}, 117u,
       {kInstallingSource, "ERROR: Error registering event source.\nError code 0x00000005 received.\n", kNote,
        kAborting},
       ProgramMovedAside},
      // Another installer holds the lock.
      {"LockHeldByAnotherInstaller", nullptr, HoldInstallerLock,
       [](FaultTable&) { return Install(kDirectory, L" -acceptEULA"); }, {}, 152u,
       {"\nAnother installation of Halvern software is currently in progress.\n"}},
      // A registered (newer) uninstaller in a folder others can change (under Wine: any folder) is
      // not run; the installation it names is not touched.
      {"RegisteredUninstallerInAFolderOthersCanChange", [](FaultTable&) { RegisterFailingUninstaller(L"20000"); },
       nullptr, unattended, {}, 107u,
       {"Using existing uninstaller\n", "ERROR: Uninstallation failed: The registered uninstaller \"",
        "\" is not run: its folder is insecure: Access control on existing parent directories allows unauthorized "
        "rename access.\n" + kNote + kAborting}},
      // The payload's uninstaller (the probe) of a replacement returns each failure class, crashes,
      // calls abort() or ends with 1 without a successor: an interactive user accepts Wine's
      // insecure maker folder and then declines to go on. The installation stays as it was, and so
      // does the maker's folder: the extracted uninstaller went at once.
      probeRow("PayloadsUninstallerThrows", L"exit:20000", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0x20000: Exception caught\n" + kAborting),
      probeRow("PayloadsUninstallerCannotDeleteItsMainFile", L"exit:90000", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0x90000: Failed to delete the main file\n" + kAborting),
      probeRow("PayloadsUninstallerCannotLoadItsInformation", L"exit:80000", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0x80000: Loading uninstallation information failed\n" +
                   kAborting),
      probeRow("PayloadsUninstallerUsageError", L"exit:40000", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0x40000: Usage error\n" + kAborting),
      // The user declines to restart now.
      probeRow("PayloadsUninstallerNeedsARestart", L"exit:4", {kYes, kNo}, 300u,
               "ERROR: Windows must be restarted before Halvern Kesto 9.67-69 reinstallation can complete\n"),
      probeRow("PayloadsUninstallerCrashes", L"crash", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0xC0000005: The uninstaller ended abnormally\n" + kAborting),
      probeRow("PayloadsUninstallerCallsAbort", L"abort", {kYes, kNo}, 107u,
               "ERROR: Uninstaller failed with exit code 0x3: Unknown result code\n" + kAborting),
      probeRow("PayloadsUninstallerEndsWithoutResult", L"exit:1", {kYes, kNo}, 107u,
               "ERROR: Uninstallation failed: The uninstaller ended without a result\n" + kAborting),
      // The product's own uninstaller of a real installation cannot move a file that a running
      // program holds: the user (who accepted Wine's insecure maker folder) aborts, it puts back
      // what it moved, and the installation stays whole.
      {"ExistingUninstallerMeetsAFileInUse",
       [](FaultTable&) {
         const auto run = RunChild(Install(kDirectory), 60000);
         ASSERT_EQ(run.exitCode, 0u) << run.output;
       },
       [] { return HoldFile(kDirectory + L"\\KestoCore.dll"); },
       [](FaultTable&) { return Install(kDirectory, L" -acceptEULA -interactive"); }, {kYes, IDCANCEL}, 107u,
       {"Warning: " + kUninstallerFolderInsecure + "\n",
        "Could not move " + Narrow(kDirectory) + "\\KestoCore.dll (error 32)\n", "Halvern Kesto was restored.\n",
        "ERROR: Uninstaller failed to move all files to temporary location\n",
        "Uninstallation reverted successfully\n" + kAborting}},
      // The disk fills up in the middle of the files (a drive of 640 KB): the files written go.
      {"FullDisk",
       [](FaultTable&) {
         if (!SmallDriveMounted()) GTEST_SKIP() << "no small drive S: (the harness mounts one only as root)";
       },
       nullptr, [](FaultTable&) { return SmallDriveMounted() ? Install(L"S:\\Kesto") : L""; }, {}, 109u,
       {"Extracting file \"S:\\Kesto\\uninst.exe\"\n", "ERROR: Extracting file failed: WriteFile(): Windows error 112: ",
        kAborting, "Rollback: Removing previously created file \"S:\\Kesto\\uninst.exe\"\n"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

// A copy of the installer whose payload holds the product's files and then a data file of 1 MiB.
std::wstring InstallerWithALastDataFile(const testing::ScratchDir& copies, std::map<std::wstring, std::string>& files) {
  packer::RecordStreamWriter writer;
  const auto add = [&](const std::wstring& name, std::uint32_t fileClass, const Bytes& data) {
    packer::PackedFileGroup group;
    group.name = Narrow(name);
    group.fileClass = fileClass;
    writer.AppendFileGroup(group, data);
    files[name] = std::string(data.begin(), data.end());
  };
  for (const std::wstring& name : kProductFiles) {
    add(name, name == L"uninst.exe" ? 1 : 4, packer::ReadWholeFile(BuiltProgramPath((L"..\\product\\stage\\" + name).c_str())));
  }
  Bytes data(1u << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  add(L"KestoData.bin", 4, data);
  const Bytes records = writer.Take();
  const Bytes payload = packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
  const std::wstring program = InstallerCarrying(payload, copies.Path(), L"KestoLast.exe");
  if (program.empty()) return L"";
  return QuoteArgument(program);
}

class InterruptedRun : public FaultTable {};

// An interrupted run: the directory holds the last file cut short (as a killed earlier run leaves
// it), and the installer is killed at a fixed point of its work, while it asks whether to
// overwrite that file, after every other file was written. It leaves those files and the lock file
// it held (nothing undoes a killed process). The next run takes the lock, overwrites the files
// (-force) and completes; afterwards the machine holds the installation and nothing else of either
// run.
TEST_F(InterruptedRun, TheNextRunCompletesOverWhatTheKilledOneLeft) {
  std::map<std::wstring, std::string> files;
  const std::wstring program = InstallerWithALastDataFile(copies, files);
  ASSERT_FALSE(HasFailure());
  const MachineState before = Capture();
  const bool lockFileBefore = Exists(LockFile());
  // Whatever happens below, the lock file the killed run left goes with the test.
  const std::shared_ptr<void> lockFileGoes(nullptr, [&](void*) {
    if (!lockFileBefore) DeleteFileW(LockFile().c_str());
  });
  ASSERT_TRUE(CreateDirectoryW(kRoot.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(kDirectory.c_str(), nullptr));
  const std::string& data = files.at(L"KestoData.bin");
  ASSERT_TRUE(testing::WriteTestFile(kDirectory + L"\\KestoData.bin", data.substr(0, data.size() / 3)));

  bool killed = false;
  std::vector<std::string> problems;
  const auto first = RunChild(
      program + L" -installDir=" + kDirectory + L" -acceptEULA -interactive",
      [&](DWORD pid) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process == nullptr) {
          problems.push_back("the installer could not be opened");
          return;
        }
        // Yes to each question (the directory's security, the directory that is not empty) until
        // the one about the last file.
        HWND previous = nullptr;
        for (int question = 0; question < 8 && !killed; ++question) {
          if (previous != nullptr) testing::WaitUntilGone(previous);
          const HWND dialog = testing::WaitForProcessDialog(pid);
          if (dialog == nullptr) {
            problems.push_back("no question about KestoData.bin came");
            break;
          }
          const std::wstring text = testing::WindowText(GetDlgItem(dialog, kMsgBoxTextId));
          if (text.find(L"KestoData.bin\" already exists") != std::wstring::npos) {
            killed = TerminateProcess(process, 0xDEAD) != FALSE;
          } else {
            PostMessageW(dialog, WM_COMMAND, IDYES, 0);
            previous = dialog;
          }
        }
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
      },
      120000);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  ASSERT_TRUE(killed) << first.output;
  EXPECT_EQ(first.exitCode, 0xDEADu);
  // What the killed run left: every other file written, the last one still cut short, its lock
  // file, no registration.
  auto left = testing::FileTree(kDirectory);
  EXPECT_EQ(left[L"KestoData.bin"], data.substr(0, data.size() / 3));
  left.erase(L"KestoData.bin");
  auto written = files;
  written.erase(L"KestoData.bin");
  EXPECT_EQ(left, written);
  EXPECT_TRUE(Exists(LockFile()));
  EXPECT_TRUE(UninstallEntry().empty());

  const auto second = RunChild(program + L" -installDir=" + kDirectory + L" -acceptEULA -force", 120000);
  EXPECT_EQ(second.exitCode, 0u) << second.output;
  // The files already there are overwritten under -force, with its warning.
  EXPECT_NE(second.output.find(testing::Crlf("Extracting file \"" + Narrow(kDirectory) +
                                             "\\KestoData.bin\"\nWarning: The specified file already exists\n")),
            std::string::npos)
      << second.output;
  EXPECT_TRUE(second.output.ends_with(testing::Crlf("Halvern Kesto-9.67-69 installation completed.\n"))) << second.output;
  EXPECT_EQ(testing::FileTree(kDirectory), files);
  EXPECT_EQ(UninstallEntry()[L"InstallDir"], kDirectory);

  // Apart from the installation (its folders and its entry), the machine is as before the first run.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
  RemoveTree(kRoot);
  const MachineState after = Capture();
  EXPECT_TRUE(after == before) << Differences(before, after);
}


std::wstring ProgressText(HWND progress, int id) { return testing::WindowText(GetDlgItem(progress, id)); }
int BarPosition(HWND progress) { return static_cast<int>(SendDlgItemMessageW(progress, 101, PBM_GETPOS, 0, 0)); }
// The window shows the run's state at its next refresh (a timer of 100 ms): a check of what it
// shows waits for it, with a deadline.
bool ShowsStep(HWND progress, const std::wstring& step) {
  return testing::WaitFor([&] { return ProgressText(progress, 100) == step; }, 5000);
}

// Presses Cancel in the progress window and Yes in the question it asks; false when the question
// did not come or did not go.
bool CancelInProgressWindow(HWND progress) {
  PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  const HWND question = testing::WaitForDialog(GetWindowThreadProcessId(progress, nullptr), {progress}, 20000);
  if (question == nullptr) return false;
  PostMessageW(question, WM_COMMAND, kYes, 0);
  return testing::WaitUntilGone(question);
}

// A run the user canceled: exit code 220, the lines given, and no error.
void ExpectCanceledRun(const testing::ChildResult& run, const std::vector<std::string>& lines) {
  EXPECT_EQ(run.exitCode, 220u) << run.output;
  for (const std::string& line : lines) {
    EXPECT_NE(run.output.find(testing::Crlf(line)), std::string::npos) << "missing: " << line << run.output;
  }
  EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

class CanceledRun : public FaultTable {};

// The user cancels in the middle of the files, while the installer asks whether to overwrite a
// file of theirs: the question is still answered (Yes), the run stops at its next checkpoint, ends
// with 220, and everything goes back, the user's file included.
TEST_F(CanceledRun, MidWayThroughTheFilesLeavesTheMachineAsItWas) {
  std::map<std::wstring, std::string> files;
  const std::wstring program = InstallerWithALastDataFile(copies, files);
  ASSERT_FALSE(HasFailure());
  MakeDirectory(kRoot);
  MakeDirectory(kDirectory);
  MakeFile(kDirectory + L"\\KestoData.bin", "the user's own data");
  const MachineState before = Capture();

  std::vector<std::string> problems;
  bool canceled = false;
  const auto run = RunChild(
      program + L" -installDir=" + kDirectory + L" -acceptEULA -interactive",
      [&](DWORD pid) {
        const HWND progress = testing::WaitForProgressWindow(pid);
        if (progress == nullptr) return problems.push_back("no progress window came");
        HWND previous = nullptr;
        // Yes to the questions about the directory; then the one about the user's file.
        for (int question = 0; question < 8 && !canceled; ++question) {
          if (previous != nullptr) testing::WaitUntilGone(previous);
          const HWND dialog = testing::WaitForProcessDialog(pid);
          if (dialog == nullptr) return problems.push_back("no question about KestoData.bin came");
          if (question == 0 && (!ShowsStep(progress, L"Writing files") || BarPosition(progress) != 0)) {
            problems.push_back("at the first question the window shows \"" + Narrow(ProgressText(progress, 100)) +
                               "\" at " + std::to_string(BarPosition(progress)));
          }
          const std::wstring text = testing::WindowText(GetDlgItem(dialog, kMsgBoxTextId));
          if (text.find(L"KestoData.bin\" already exists") != std::wstring::npos) {
            // The product's files are written, the data file not: the bar is part of the way.
            testing::WaitFor([&] { return BarPosition(progress) > 0; }, 5000);
            const int position = BarPosition(progress);
            if (position <= 0 || position >= 1000) problems.push_back("mid-way bar at " + std::to_string(position));
            canceled = CancelInProgressWindow(progress);
            if (!canceled) problems.push_back("Cancel asked nothing, or its question did not go");
          }
          PostMessageW(dialog, WM_COMMAND, kYes, 0);
          previous = dialog;
        }
      },
      120000);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(canceled);
  const std::string data = Narrow(kDirectory) + "\\KestoData.bin\"\n";
  ExpectCanceledRun(run, {"Canceled by user\n", "Rollback: Restoring replaced file \"" + data,
                          "Rollback: Removing previously created file \"" + Narrow(kDirectory) + "\\Kesto.exe\"\n"});
  const MachineState after = Capture();
  EXPECT_TRUE(after == before) << Differences(before, after) << "output:\n" << run.output;
}

// The user cancels while the existing installation's uninstaller waits for an answer about a file
// a running program holds: the question goes as its Abort, the uninstaller puts back what it moved,
// and the old installation stays whole; the run ends with 220 and no error.
TEST_F(CanceledRun, DuringTheRemovalPutsTheOldInstallationBack) {
  const auto installed = RunChild(Install(kDirectory), 60000);
  ASSERT_EQ(installed.exitCode, 0u) << installed.output;
  const Held held = HoldFile(kDirectory + L"\\KestoCore.dll");
  const MachineState before = Capture();

  std::vector<std::string> problems;
  bool canceled = false;
  const auto run = RunChild(
      Install(kDirectory, L" -acceptEULA -interactive"),
      [&](DWORD pid) {
        const HWND progress = testing::WaitForProgressWindow(pid);
        if (progress == nullptr) return problems.push_back("no progress window came");
        // Yes to the question about Wine's insecure maker folder; then the uninstaller's question.
        const HWND folder = testing::WaitForProcessDialog(pid);
        if (folder == nullptr) return problems.push_back("no question about the maker's folder came");
        PostMessageW(folder, WM_COMMAND, kYes, 0);
        testing::WaitUntilGone(folder);
        const HWND moveQuery = testing::WaitForProcessDialog(pid);
        if (moveQuery == nullptr) return problems.push_back("the uninstaller's question did not come");
        if (!ShowsStep(progress, L"Removing the existing installation")) {
          problems.push_back("during the removal the window shows \"" + Narrow(ProgressText(progress, 100)) + "\"");
        }
        canceled = CancelInProgressWindow(progress);
        if (!canceled) problems.push_back("Cancel asked nothing, or its question did not go");
        if (!testing::WaitUntilGone(moveQuery)) problems.push_back("the uninstaller's question stayed after Cancel");
      },
      120000);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(canceled);
  ExpectCanceledRun(run, {"Could not move " + Narrow(kDirectory) + "\\KestoCore.dll (error 32)\n",
                          "Halvern Kesto was restored.\n", "Canceled by user\n"});
  EXPECT_EQ(run.output.find("was removed before"), std::string::npos) << run.output;
  const MachineState after = Capture();
  EXPECT_TRUE(after == before) << Differences(before, after) << "output:\n" << run.output;
}

}  // namespace
}  // namespace kesto::e2e
