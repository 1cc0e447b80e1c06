// Extract-only runs of the real KestoInstaller.exe: its whole output, its exact exit code, the
// files it leaves (compared with the product files the build packed), and that a failed run
// leaves nothing it made behind. A copy of the installer carrying a payload built here (through
// kesto-embed) shows a payload that fails after three files.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/test_text.h"
#include "common/child_process_win.h"
#include "common/dialog_driver_win.h"
#include "common/file_tree_win.h"
#include "common/sandbox_win.h"
#include "e2e/installer_run.h"
#include "payload_packer.h"
#include "record_stream_writer.h"
#include "lzma_alone_encoder.h"
#include "support/error_text.h"
#include "support/exceptions.h"
#include "ui/msg_box_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::Crlf;
using testing::QuoteArgument;
using testing::RunChild;
using testing::ScratchDir;

std::filesystem::path BuildTree() { return std::filesystem::path(BuiltProgramPath(L"")).parent_path().parent_path(); }

using testing::Narrow;

// Replaces in place and goes on searching behind the inserted text, so a replacement that contains
// the searched text is not expanded again. The searched text must not be empty, or the loop would
// find it at every position and not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string ProductFile(const char* source) {
  const std::vector<std::uint8_t> bytes = packer::ReadWholeFile(BuildTree() / "product" / "stage" / source);
  // Built from the iterator range, so zero bytes inside a program file are kept and the later
  // comparison covers the whole file.
  return std::string(bytes.begin(), bytes.end());
}


// One box the installer shows, and the button pressed.
struct Box {
  std::string text;  // "%D" stands for the target folder
  // A button id such as IDNO. The presses are handed to the dialog driver in the order of the
  // boxes.
  int press;
};

// One row of the table. Its texts are templates: the test fills in the paths, converts the line
// ends and loads the "@" files just before it uses them, so a row holds nothing that depends on
// the machine's folders.
struct ExtractCase {
  const char* name;
  std::wstring arguments;  // "%D": the target folder (scratch\out), "%S": the scratch folder
  // Files in the target folder before the run; none: the folder does not exist.
  std::map<std::wstring, std::string> before;
  std::string output;  // after the banner and the version line, "\n" line ends
  // In the table 0 is a finished extraction, 101 a target that is a file, 104 an existing file
  // refused, 109 a file that cannot be created and 150 an exception from the payload.
  std::uint32_t exitCode;
  // The scratch folder after the run: "out\" for the target folder; a value "@x" is the product
  // file x as the build packed it.
  std::map<std::wstring, std::string> after;
  // Needs a Kesto.exe in "before", since the test opens the file and does not create it. These
  // last three members have defaults, so most rows leave them out.
  bool lockKestoExe = false;   // the test holds out\Kesto.exe open without sharing
  bool builtPayload = false;   // run a copy of the installer with the payload built here
  // Without boxes the run gets no dialog driver, so nothing would answer a box that appeared
  // unexpectedly.
  std::vector<Box> boxes = {};
};

const std::string kDone = "Halvern Kesto-9.67-69 installation files extracted.\n";
// Printed when an existing file is refused without -interactive; a refusal by the No button goes
// without it.
const std::string kNote = "Note: Use the -force parameter to continue despite failure\n";

// Puts the same text before and after each name. The default ending closes a quote that "before"
// has opened: the name a with before = Removing " gives the line Removing "a".
std::string Lines(std::initializer_list<std::string> lines, const char* before, const char* after = "\"\n") {
  std::string text;
  for (const std::string& line : lines) text += before + line + after;
  return text;
}
std::string Extracting(std::initializer_list<std::string> names) {
  std::string text;
  for (const std::string& name : names) text += "Extracting file \"%D\\" + name + "\"\n";
  return text;
}
// Keeps the order it is given, so a caller lists the files newest first, as the rollback removes
// them.
std::string Removing(std::initializer_list<std::string> names) {
  std::string text;
  for (const std::string& name : names) text += "Rollback: Removing previously created file \"%D\\" + name + "\"\n";
  return text;
}

// Expected even when the folder already exists: the installer announces the attempt first and then
// prints that it was skipped.
const std::string kCreating = "Creating directory \"%D\"\n";
const std::string kRemovingDirectory = "Rollback: Removing previously created directory \"%D\"\n";
// Ends with Kesto.exe because its line is printed before the installer notices the existing file.
// That is why a refused run shows four extraction lines but removes only three files. This string
// must stay above kProduct, which is built from it when the program starts.
const std::string kFirstFour = Extracting({"uninst.exe", "KestoCore.dll", "KestoDefaults.ini", "Kesto.exe"});
const std::string kProduct = kFirstFour + Extracting({"ViDada32.exe", "HvEventSource.exe"});

// The scratch folder after a complete extraction with directories: the folder itself, whose key
// ends in a backslash and has no content, and six files. With notes.txt as the extra file the map
// has eight entries.
std::map<std::wstring, std::string> Product(std::map<std::wstring, std::string> extra = {}) {
  std::map<std::wstring, std::string> files = {{L"out\\", ""},
                                               {L"out\\uninst.exe", "@uninst.exe"},
                                               {L"out\\KestoCore.dll", "@KestoCore.dll"},
                                               {L"out\\KestoDefaults.ini", "@KestoDefaults.ini"},
                                               {L"out\\Kesto.exe", "@Kesto.exe"},
                                               {L"out\\ViDada32.exe", "@ViDada32.exe"},
                                               {L"out\\HvEventSource.exe", "@x64/HvEventSource.exe"}};
  // Assigned and not inserted, so an extra entry would also replace a product file of the same
  // name.
  for (auto& [name, content] : extra) files[name] = content;
  return files;
}

// In the flat form the files share one folder and carry a running number. The number keeps the two
// HvEventSource.exe files apart, which would otherwise have the same path.
std::map<std::wstring, std::string> Flat(bool bothArchitectures) {
  std::map<std::wstring, std::string> files = {{L"out\\", ""},
                                               {L"out\\K000_uninst.exe", "@uninst.exe"},
                                               {L"out\\K001_KestoCore.dll", "@KestoCore.dll"},
                                               {L"out\\K002_KestoDefaults.ini", "@KestoDefaults.ini"},
                                               {L"out\\K003_Kesto.exe", "@Kesto.exe"},
                                               {L"out\\K004_ViDada32.exe", "@ViDada32.exe"}};
  if (bothArchitectures) {
    // The x86 file is K005 in both forms; asking for both architectures only adds K006 behind it.
    files[L"out\\K005_HvEventSource.exe"] = "@x86/HvEventSource.exe";
    files[L"out\\K006_HvEventSource.exe"] = "@x64/HvEventSource.exe";
  } else {
    files[L"out\\K005_HvEventSource.exe"] = "@x86/HvEventSource.exe";
  }
  return files;
}

// Takes the wording from WinApiError instead of a literal, so the expected text follows that class
// for the given error and call.
std::string Description(DWORD error, std::u16string_view call) {
  return Narrow(WinApiError(error, ncstring(call)).Description());
}

// The rows in the order of the ExtractCase members. In the rows where the target folder existed
// before the run, a rollback removes the files written but leaves the folder and what was in it;
// where the run made the folder and its parent, both go.
std::vector<ExtractCase> Cases() {
  // Stops at K005, which is all that -target=x86 extracts; the row for both architectures appends
  // K006 itself.
  const std::string flatNames = Extracting({"K000_uninst.exe", "K001_KestoCore.dll", "K002_KestoDefaults.ini",
                                            "K003_Kesto.exe", "K004_ViDada32.exe", "K005_HvEventSource.exe"});
  // The error the installer meets when the test holds Kesto.exe open. The same text is expected in
  // the output and, in the interactive row, in the box.
  const std::string sharing = Description(ERROR_SHARING_VIOLATION, u"CreateFile()");
  return {
      {"WithDirectories", L"-extract=y \"-installDir=%D\" -acceptEULA", {}, kCreating + kProduct + kDone, 0, Product()},
      {"FlagAlone", L"-acceptEULA -extract -installDir=%D", {}, kCreating + kProduct + kDone, 0, Product()},
      {"Flat", L"-extract=flat -installDir=%D -acceptEULA -target=x86", {}, kCreating + flatNames + kDone, 0,
       Flat(false)},
      {"FlatBothArchitectures", L"-extract=flat -installDir=%D -acceptEULA -target=*", {},
       kCreating + flatNames + Extracting({"K006_HvEventSource.exe"}) + kDone, 0, Flat(true)},
      {"IntoAnExistingFolder", L"-extract=y -installDir=%D -acceptEULA", {{L"notes.txt", "mine"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kProduct + kDone, 0,
       Product({{L"out\\notes.txt", "mine"}})},
      // An existing product file ends the run; the files written before it go, newest first.
      {"ExistingFileRefused", L"-extract=y -installDir=%D -acceptEULA", {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "ERROR: The specified file already exists\n" + kNote + "Aborting...\n\n" +
           Removing({"KestoDefaults.ini", "KestoCore.dll", "uninst.exe"}),
       104, {{L"out\\", ""}, {L"out\\Kesto.exe", "old"}}},
      {"ExistingFileForced", L"-extract=y -installDir=%D -acceptEULA -force", {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "Warning: The specified file already exists\n" + Extracting({"ViDada32.exe", "HvEventSource.exe"}) + kDone,
       0, Product()},
      {"ExistingFileRefusedNoRollback", L"-extract=y -installDir=%D -acceptEULA -noRollback", {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "ERROR: The specified file already exists\n" + kNote + "Aborting...\n\n",
       104,
       {{L"out\\", ""},
        {L"out\\uninst.exe", "@uninst.exe"},
        {L"out\\KestoCore.dll", "@KestoCore.dll"},
        {L"out\\KestoDefaults.ini", "@KestoDefaults.ini"},
        {L"out\\Kesto.exe", "old"}}},
      // The file is held open by another process: it cannot be replaced.
      {"FileCannotBeCreated", L"-extract=y -installDir=%D -acceptEULA -force", {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "Warning: The specified file already exists\nERROR: Extracting file failed: " + sharing +
           "\nAborting...\n\n" + Removing({"KestoDefaults.ini", "KestoCore.dll", "uninst.exe"}),
       109, {{L"out\\", ""}, {L"out\\Kesto.exe", "old"}}, true},
      // A payload that fails after three files, into a folder whose parent does not exist either:
      // files, the folder and its parent go.
      {"FailedExtractionLeavesNothing", L"-extract=y -installDir=%S\\new\\out -acceptEULA", {},
       "Creating directory \"%S\\new\\out\"\nCreating directory \"%S\\new\"\n" +
           Lines({"%S\\new\\out\\one.txt", "%S\\new\\out\\two.txt", "%S\\new\\out\\three.txt"}, "Extracting file \"") +
           Lines({"%S\\new\\out\\three.txt", "%S\\new\\out\\two.txt", "%S\\new\\out\\one.txt"},
                 "Rollback: Removing previously created file \"") +
           Lines({"%S\\new\\out", "%S\\new"}, "Rollback: Removing previously created directory \"") +
           "\nERROR: Exception caught: WriteFilesFromLzmaStream::ProcessHeader() - unsupported header message type "
           "106\n",
       150, {}, false, true},
      {"TargetIsAFile", L"-extract=y -installDir=%D -acceptEULA", {},
       kCreating + "ERROR: Creating directory failed: The specified path already exists and is not a directory.\n"
                   "Aborting...\n\n",
       101, {{L"out", "a file"}}},
      // Interactive: the question about the existing file, answered No; then the failure of a
      // file that cannot be created in a box.
      {"InteractiveExistingFileAnsweredNo", L"-interactive -extract=y -installDir=%D -acceptEULA",
       {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "ERROR: The specified file already exists\nAborting...\n\n" +
           Removing({"KestoDefaults.ini", "KestoCore.dll", "uninst.exe"}),
       104, {{L"out\\", ""}, {L"out\\Kesto.exe", "old"}}, false, false,
       {{"File \"%D\\Kesto.exe\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will overwrite "
         "the file, clicking \"No\" will abort the installation.",
         IDNO}}},
      {"InteractiveFileCannotBeCreated", L"-interactive -extract=y -installDir=%D -acceptEULA",
       {{L"Kesto.exe", "old"}},
       kCreating + "Creating directory skipped: The specified directory already exists.\n" + kFirstFour +
           "Warning: The specified file already exists\nERROR: Extracting file failed: " + sharing +
           "\nAborting...\n\n" + Removing({"KestoDefaults.ini", "KestoCore.dll", "uninst.exe"}),
       109, {{L"out\\", ""}, {L"out\\Kesto.exe", "old"}}, true, false,
       {{"File \"%D\\Kesto.exe\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will overwrite "
         "the file, clicking \"No\" will abort the installation.",
         IDYES},
        {"Extracting file \"%D\\Kesto.exe\" failed.\n" + sharing, IDOK}}},
  };
}

// The payload that fails: three files, then a record of an unknown type.
std::vector<std::uint8_t> FailingPayload() {
  packer::RecordStreamWriter writer;
  for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"}) {
    // The unknown record stands before the fourth group, so the reader fails with valid data still
    // to come and four.txt must not appear in the output. 0x6A is the 106 in the expected error
    // message.
    if (std::string_view(name) == "four.txt") writer.AppendRecord(0x6A, std::string_view());
    packer::PackedFileGroup group;
    group.name = name;
    // Each file is 1000 times the first letter of its name. The content is not compared, because
    // the rollback has to remove these files.
    writer.AppendFileGroup(group, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(name[0])));
  }
  // Taken after the last group and kept in a variable, because both the encoder and the choice of
  // the dictionary size need the complete stream.
  const std::vector<std::uint8_t> records = writer.Take();
  return packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
}

// Runs the installer once for the whole suite to learn the two lines that start its output; each
// case then puts them before its own expected text.
class Extraction : public ::testing::TestWithParam<ExtractCase> {
 protected:
  static void SetUpTestSuite() {
    // The banner and the version line; the version line tells this system's Windows version, so
    // it is taken from a run, and the banner is checked against its known text.
    const auto result = RunChild(QuoteArgument(BuiltProgramPath(L"KestoInstaller.exe")) + L" -help-codes", 30000);
    // The inner search finds the end of the first line and the outer one starts behind it. For
    // "A\r\nB\r\nC" they give 1 and 4, and the header is the first 6 characters, line end
    // included. With no line end at all the outer search fails as well.
    const std::size_t second = result.output.find("\r\n", result.output.find("\r\n") + 2);
    // An empty header marks a run that gave fewer than two lines; each case checks for that before
    // it goes on. The string belongs to the suite and is deleted in TearDownTestSuite.
    s_header = new std::string(second == std::string::npos ? "" : result.output.substr(0, second + 2));
  }
  static void TearDownTestSuite() { delete s_header; }
  static std::string* s_header;
};
std::string* Extraction::s_header = nullptr;

// Prepares the folder, runs the installer and compares exit code, output and files. The order
// matters: the lock needs the prepared file, and the files can be read only after the lock is
// released.
TEST_P(Extraction, OutputExitCodeAndFiles) {
  const ExtractCase& c = GetParam();
  ASSERT_FALSE(s_header->empty());
  ASSERT_EQ(s_header->rfind(Crlf(e2e::kBanner), 0), 0u) << *s_header;
  ScratchDir scratch;
  const std::wstring target = scratch.Join(L"out");
  // This row is picked out by name because "before" can only describe files inside the target
  // folder, while here the target itself is a file.
  if (c.name == std::string("TargetIsAFile")) {
    ASSERT_TRUE(testing::WriteTestFile(target, "a file"));
  } else if (!c.before.empty()) {
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    for (const auto& [name, content] : c.before) ASSERT_TRUE(testing::WriteTestFile(target + L"\\" + name, content));
  }
  HANDLE locked = INVALID_HANDLE_VALUE;
  if (c.lockKestoExe) {
    // A share mode of 0 makes other attempts to open the file fail while the handle is open. It is
    // taken before the installer starts and held until the run is over.
    locked = CreateFileW((target + L"\\Kesto.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  }

  std::wstring program = BuiltProgramPath(L"KestoInstaller.exe");
  // A folder of its own for the copied installer, because the whole scratch folder is compared at
  // the end and the copy would show up there as an extra file.
  ScratchDir copies;
  if (c.builtPayload) {
    program = e2e::InstallerCarrying(FailingPayload(), copies.Path(), L"KestoFailing.exe");
    ASSERT_FALSE(program.empty());
  }

  std::wstring arguments = c.arguments;
  // Each search starts again at the front, so the inserted path must not contain the placeholder.
  // Only the first row quotes its -installDir argument; the others need a path without spaces.
  for (std::size_t at; (at = arguments.find(L"%D")) != std::wstring::npos;) arguments.replace(at, 2, target);
  for (std::size_t at; (at = arguments.find(L"%S")) != std::wstring::npos;) arguments.replace(at, 2, scratch.Path());
  const std::string targetText = Narrow(target), scratchText = Narrow(scratch.Path());
  // Takes its text by value, so the row stays a template. It serves both the expected output and
  // the expected box texts.
  auto expand = [&](std::string text) {
    ReplaceAll(text, "%D", targetText);
    ReplaceAll(text, "%S", scratchText);
    return text;
  };

  // Filled while the boxes are being answered and reported after the run, so one wrong text does
  // not hide the exit code, the output or the files.
  std::vector<std::string> problems;
  auto answer = [&](DWORD processId) {
    std::vector<int> presses;
    for (const auto& box : c.boxes) presses.push_back(box.press);
    testing::AnswerDialogs(processId, presses, problems, [&](std::size_t i, HWND box) {
      // Brought to plain line feeds first, since the table writes the box texts with "\n".
      const std::string text = Narrow(testing::WithLineFeeds(testing::WindowText(GetDlgItem(box, kMsgBoxTextId))));
      if (text != expand(c.boxes[i].text)) problems.push_back("box " + std::to_string(i + 1) + ": " + text);
    });
  };
  const std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
  const auto result = c.boxes.empty() ? RunChild(commandLine, 60000) : RunChild(commandLine, answer, 60000);
  // Must come before the comparison of files, which has to read Kesto.exe, and before the ASSERT
  // below, which could leave the test with the handle still open.
  if (locked != INVALID_HANDLE_VALUE) CloseHandle(locked);
  ASSERT_TRUE(result.started);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, c.exitCode);
  // Compares the whole output, so an additional or missing line fails too. The paths are filled in
  // before the line ends are converted.
  EXPECT_EQ(result.output, *s_header + Crlf(expand(c.output)));

  std::map<std::wstring, std::string> expected;
  for (const auto& [name, content] : c.after) {
    // "@x64/HvEventSource.exe" becomes the bytes of that file in the product stage; any other
    // value is the content itself. A literal content therefore cannot begin with "@".
    expected[name] = content.starts_with("@") ? ProductFile(content.c_str() + 1) : content;
  }
  // Compares names and contents from the scratch folder down, so leftovers beside the target
  // folder count as well. For the failing payload the expected map is empty: even the parent
  // folder "new" must be gone.
  EXPECT_EQ(testing::FileTree(scratch.Path()), expected);
}

// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, Extraction, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
