// A forced extraction of the real KestoInstaller.exe over a folder that holds a file it replaces,
// with pending deletions (at the next restart) of the folder and of a file it writes in the real
// pending-rename list of the prefix. When the payload fails in the middle of a later file's data,
// the folder (files, contents, attributes) and the whole list are as they were before the run;
// when it succeeds, nothing of the replaced file is left behind. Runs alone: it sets the prefix's
// pending-rename list, and puts it back afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "common/pending_renames_win.h"
#include "common/sandbox_win.h"
#include "e2e/installer_run.h"
#include "lzma_alone_encoder.h"
#include "payload_packer.h"
#include "record_stream_writer.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RunChild;
using testing::ScratchDir;

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path StagedProduct(const char* name) {
  return std::filesystem::path(BuiltProgramPath(L"")).parent_path().parent_path() / "product" / "stage" / name;
}

using Snapshot = std::map<std::wstring, testing::FileTreeEntry>;
using Entry = testing::FileTreeEntry;
using testing::Printable;

Snapshot Capture(const std::wstring& folder) { return testing::FileTreeWithAttributes(folder); }

// The product's first files, then a large file that does not compress, in one payload; `failing`
// cuts the compressed data short, so that decoding fails in the middle of the large file.
Bytes ProductPayload(bool failing) {
  packer::RecordStreamWriter writer;
  auto add = [&](const char* name, std::uint32_t fileClass, const Bytes& data) {
    packer::PackedFileGroup group;
    group.name = name;
    group.fileClass = fileClass;
    writer.AppendFileGroup(group, data);
  };
  add("uninst.exe", 1, packer::ReadWholeFile(StagedProduct("uninst.exe")));
  add("KestoCore.dll", 4, packer::ReadWholeFile(StagedProduct("KestoCore.dll")));
  add("Kesto.exe", 4, packer::ReadWholeFile(StagedProduct("Kesto.exe")));
  Bytes large(1500000);
  std::uint32_t x = 2463534242u;
  for (std::uint8_t& byte : large) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  add("KestoData.bin", 4, large);
  const Bytes records = writer.Take();
  Bytes payload = packer::EncodeLzmaAlone(records, packer::ChooseDictionarySize(records.size()));
  // The large file is nearly all of the compressed data: 80 % of it ends well inside that file.
  if (failing) payload.resize(payload.size() * 4 / 5);
  return payload;
}

std::wstring Installer(const ScratchDir& copies, bool failing) {
  return e2e::InstallerCarrying(ProductPayload(failing), copies.Path(), failing ? L"KestoFailing.exe" : L"KestoGood.exe");
}

class ForcedExtraction : public ::testing::TestWithParam<bool> {};

TEST_P(ForcedExtraction, GivesBackWhatItReplacedOrLeavesNoBackup) {
  const bool failing = GetParam();
  testing::RealPendingRenamesKeeper keepList;
  ScratchDir copies;
  const std::wstring program = Installer(copies, failing);
  ScratchDir scratch;
  const std::wstring target = scratch.Join(L"Kesto");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  const std::wstring kestoExe = target + L"\\Kesto.exe";
  ASSERT_TRUE(testing::WriteTestFile(kestoExe, "the installed Kesto.exe"));
  ASSERT_TRUE(SetFileAttributesW(kestoExe.c_str(), FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(testing::WriteTestFile(target + L"\\notes.txt", "mine"));
  ASSERT_TRUE(SetFileAttributesW((target + L"\\notes.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  // Deletions an earlier uninstallation left: the folder and a file the run writes; and one of
  // another program, which nothing here may touch.
  const std::vector<std::wstring> list = {L"\\??\\" + scratch.Join(L"elsewhere.tmp"), L"",
                                          L"\\??\\" + target,                          L"",
                                          L"\\??\\" + target + L"\\KestoCore.dll",     L""};
  ASSERT_TRUE(testing::WriteRealPendingRenames(testing::PendingRenamesOf(list)));
  const testing::RawPendingRenames listBefore = testing::ReadRealPendingRenames();
  const Snapshot before = Capture(scratch.Path());

  const auto result = RunChild(QuoteArgument(program) + L" -extract=y " + QuoteArgument(L"-installDir=" + target) +
                                   L" -acceptEULA -force",
                               120000);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  const Snapshot after = Capture(scratch.Path());
  const std::string targetText(target.begin(), target.end());
  if (failing) {
    EXPECT_EQ(result.exitCode, 150u) << result.output;
    EXPECT_NE(result.output.find("Extracting file \"" + targetText + "\\KestoData.bin\""), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Rollback: Restoring replaced file \"" + targetText + "\\Kesto.exe\""),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("ERROR: Exception caught: LzmaDecode() failed: error 6"), std::string::npos)
        << result.output;
    EXPECT_EQ(after, before) << "before:\n" << Printable(before) << "after:\n" << Printable(after);
    EXPECT_EQ(testing::ReadRealPendingRenames(), listBefore);
  } else {
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    Snapshot expected = before;
    for (const char* name : {"uninst.exe", "KestoCore.dll", "Kesto.exe"}) {
      const Bytes bytes = packer::ReadWholeFile(StagedProduct(name));
      expected[L"Kesto\\" + std::wstring(name, name + std::char_traits<char>::length(name))] =
          Entry{FILE_ATTRIBUTE_ARCHIVE, std::string(bytes.begin(), bytes.end())};
    }
    // The large file is there too; no ".~replaced" file is.
    ASSERT_EQ(after.count(L"Kesto\\KestoData.bin"), 1u);
    expected[L"Kesto\\KestoData.bin"] = after.at(L"Kesto\\KestoData.bin");
    EXPECT_EQ(after.at(L"Kesto\\KestoData.bin").content.size(), 1500000u);
    for (auto& [name, entry] : expected) {
      if (name != L"Kesto\\notes.txt" && name != L"Kesto\\" && after.count(name) != 0) {
        entry.attributes = after.at(name).attributes;  // new files: whatever the system gives them
      }
    }
    EXPECT_EQ(after, expected) << "expected:\n" << Printable(expected) << "after:\n" << Printable(after);
    // The deletions of the folder and of the written file are cancelled for good.
    EXPECT_EQ(testing::PendingEntriesOf(testing::ReadRealPendingRenames()),
              (std::vector<std::wstring>{L"\\??\\" + scratch.Join(L"elsewhere.tmp"), L""}));
  }
  SetFileAttributesW((target + L"\\notes.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Payloads, ForcedExtraction, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FailingInALaterFile" : "Succeeding");
                         });

}  // namespace
}  // namespace kesto
