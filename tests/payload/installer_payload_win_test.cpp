// The payload that the build embedded in KestoInstaller.exe: the demo product's seven files,
// exactly as built, and reproducible by the Windows build of the packaging tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "payload/resource_bytes_win.h"
#include "payload_packer.h"
#include "payload_test_support.h"

namespace kesto {
namespace {

using testing::Bytes;
using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RecordingWriter;
using testing::RunChild;

// The build tree, seen from the test program in its bin folder.
std::filesystem::path BuildTree() { return std::filesystem::path(BuiltProgramPath(L"")).parent_path().parent_path(); }

class InstallerPayload : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryExW(BuiltProgramPath(L"KestoInstaller.exe").c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m_module, nullptr) << GetLastError();
    m_payload = LoadResourceBytes(m_module, 130, L"BINARY");
  }
  void TearDown() override {
    if (m_module != nullptr) FreeLibrary(m_module);
  }

  HMODULE m_module = nullptr;
  std::span<const std::uint8_t> m_payload;
};

// The machine field of a PE file's header.
std::uint16_t PeMachine(const Bytes& file) {
  if (file.size() < 0x40) return 0;
  const std::uint32_t peOffset = file[0x3C] | (file[0x3D] << 8) | (file[0x3E] << 16) | (file[0x3F] << 24);
  if (peOffset + 6 > file.size() || file[peOffset] != 'P' || file[peOffset + 1] != 'E') return 0;
  return static_cast<std::uint16_t>(file[peOffset + 4] | (file[peOffset + 5] << 8));
}

TEST_F(InstallerPayload, HoldsTheBuiltProductFiles) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  writer.m_arch = kArchBoth;
  extractor.Run(m_payload, 0x7F, false, writer);
  // The files a run extracts one at a time come first: the uninstaller, the event-source programs.
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"uninst.exe", u"HvEventSource.exe", u"HvEventSource.exe",
                                                          u"KestoCore.dll", u"KestoDefaults.ini", u"Kesto.exe",
                                                          u"ViDada32.exe"}));
  ASSERT_EQ(writer.files.size(), 7u);
  const std::filesystem::path stage = BuildTree() / "product" / "stage";
  const char* sources[] = {"uninst.exe",        "x86/HvEventSource.exe", "x64/HvEventSource.exe", "KestoCore.dll",
                           "KestoDefaults.ini", "Kesto.exe",             "ViDada32.exe"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(writer.files[i].data == packer::ReadWholeFile(stage / sources[i])) << sources[i];
  }
  const std::uint32_t classes[] = {1, 8, 8, 4, 4, 4, 4};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(writer.files[i].group.m_fileClass, classes[i]) << i;
  // Each event-source variant is built for the architecture its group names.
  EXPECT_EQ(writer.files[1].group.m_archMask, kArchX86);
  EXPECT_EQ(PeMachine(writer.files[1].data), IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(writer.files[2].group.m_archMask, kArchX64);
  EXPECT_EQ(PeMachine(writer.files[2].data), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(PeMachine(writer.files[0].data), IMAGE_FILE_MACHINE_AMD64);  // the build's own architecture
}

TEST_F(InstallerPayload, UninstallerAloneReadsOnlyTheStart) {
  PayloadExtractor extractor;
  RecordingWriter writer;
  extractor.Run(m_payload, 1, false, writer);
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"uninst.exe"}));
  EXPECT_TRUE(extractor.StoppedEarly());
  EXPECT_LT(extractor.DecodedBytes(), extractor.StatedSize() / 2);
}

// The event-source program's pass ends with the program of the selected architecture, at the
// front of the payload: the rest of the product is not decoded for it (at most one output chunk
// and the groups' headers beyond the three files in front).
TEST_F(InstallerPayload, EventSourceAloneReadsOnlyTheStart) {
  const std::filesystem::path stage = BuildTree() / "product" / "stage";
  const std::size_t front = packer::ReadWholeFile(stage / "uninst.exe").size() +
                            packer::ReadWholeFile(stage / "x86/HvEventSource.exe").size() +
                            packer::ReadWholeFile(stage / "x64/HvEventSource.exe").size();
  for (const std::uint8_t arch : {kArchX86, kArchX64}) {
    PayloadExtractor extractor;
    RecordingWriter writer;
    writer.m_arch = arch;
    extractor.Run(m_payload, file_class::kEventSource, false, writer);
    ASSERT_EQ(writer.Names(), (std::vector<std::u16string>{u"HvEventSource.exe"})) << int{arch};
    EXPECT_EQ(writer.files[0].group.m_archMask, arch);
    EXPECT_TRUE(extractor.StoppedEarly()) << int{arch};
    EXPECT_LE(extractor.DecodedBytes(), front + kOutputChunkSize + 4096) << int{arch};
    EXPECT_LT(front + kOutputChunkSize + 4096, extractor.StatedSize());  // the bound means something
  }
}

TEST_F(InstallerPayload, WindowsPackagingToolMakesTheSameBytes) {
  const std::filesystem::path output = std::filesystem::temp_directory_path() / "kesto-payload-repacked.lzma";
  std::filesystem::remove(output);
  const std::wstring command = QuoteArgument(BuiltProgramPath(L"kesto-pack.exe")) + L" " +
                               QuoteArgument(L"--manifest=" + (BuildTree() / "product" / "kesto.manifest").wstring()) +
                               L" " + QuoteArgument(L"--source-dir=" + (BuildTree() / "product" / "stage").wstring()) +
                               L" " + QuoteArgument(L"--output=" + output.wstring());
  const auto result = RunChild(command, 240000);
  ASSERT_TRUE(result.started);
  ASSERT_EQ(result.exitCode, 0u) << result.output;
  const Bytes repacked = packer::ReadWholeFile(output);
  std::filesystem::remove(output);
  EXPECT_TRUE(repacked == Bytes(m_payload.begin(), m_payload.end()));
  EXPECT_TRUE(packer::ReadWholeFile(BuildTree() / "payload" / "kesto-payload.lzma") == repacked);
}

}  // namespace
}  // namespace kesto
