// Conformance with a decoder and an encoder we did not write (xz-utils), and the packaging tool's
// command line.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "payload_packer.h"
#include "payload_test_support.h"

namespace kesto {
namespace {

using testing::Bytes;
using testing::FailureOf;
using testing::Filler;
using testing::RecordingWriter;
using testing::Records;
using testing::ToBytes;

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("kesto-payload-tools-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(m_dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  Bytes Read(const std::string& name) const { return packer::ReadWholeFile(m_dir / name); }
  std::string ReadText(const std::string& name) const {
    const Bytes bytes = Read(name);
    return std::string(bytes.begin(), bytes.end());
  }

  // Runs a shell command; its exit status.
  static int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path m_dir;
};

// Mixed content: compressible text, incompressible bytes, empty and tiny files.
Bytes MixedRecords() {
  return Records()
      .File("uninst.exe", Filler(150000, 1))
      .File("readme.txt", Filler(400000, 2, true))
      .File("empty.dat", Bytes())
      .File("dir\\tiny.txt", ToBytes("t"))
      .File("random.bin", Filler(300000, 3))
      .Stream();
}

TEST_F(ToolsTest, PackagingToolStreamDecodesWithXz) {
  const Bytes records = MixedRecords();
  Write("records", records);
  ASSERT_EQ(Shell(std::string(KESTO_PACKER_PATH) + " --from-records=" + Path("records") + " --output=" + Path("p.lzma")), 0);
  ASSERT_EQ(Shell("xz --format=lzma --decompress --stdout " + Path("p.lzma") + " > " + Path("decoded")), 0);
  EXPECT_TRUE(Read("decoded") == records);
}

TEST_F(ToolsTest, XzStreamExtracts) {
  const Bytes records = MixedRecords();
  Write("records", records);
  ASSERT_EQ(Shell("xz --format=lzma -9 --stdout " + Path("records") + " > " + Path("xz.lzma")), 0);
  Bytes payload = Read("xz.lzma");
  // xz writes "size unknown" and closes the data with an end marker, which the installer does not
  // accept; with the size stated, the marker after the last byte is never reached.
  PayloadExtractor extractor;
  RecordingWriter writer;
  EXPECT_EQ(FailureOf([&] { extractor.Run(payload, 0x7F, false, writer); }),
            u"WriteFilesFromLzmaStream: end-of-stream marker not supported");
  auto stateSize = [&](std::uint64_t size) {
    for (int i = 0; i < 8; ++i) payload[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  stateSize(records.size());
  writer.m_arch = kArchBoth;
  extractor.Run(payload, 0x7F, false, writer);
  EXPECT_EQ(writer.Names(), (std::vector<std::u16string>{u"uninst.exe", u"readme.txt", u"empty.dat", u"dir\\tiny.txt",
                                                          u"random.bin"}));
  ASSERT_EQ(writer.files.size(), 5u);
  EXPECT_TRUE(writer.files[1].data == Filler(400000, 2, true));
  EXPECT_TRUE(writer.files[4].data == Filler(300000, 3));

  // A stated size beyond the end marker: the decoder meets the marker first.
  stateSize(records.size() + 1);
  RecordingWriter second;
  EXPECT_EQ(FailureOf([&] { extractor.Run(payload, 0x7F, false, second); }), u"LzmaDecode() failed: error 1");
}

TEST_F(ToolsTest, PackagingToolCommandLine) {
  const std::string pack = KESTO_PACKER_PATH;
  Write("one.bin", ToBytes("one"));
  Write("two.bin", Filler(1000, 2));
  std::ofstream(m_dir / "good.manifest") << "# files\none.txt one.bin class=1\ntwo.bin two.bin arch=x64\n";
  ASSERT_EQ(Shell(pack + " --manifest=" + Path("good.manifest") + " --output=" + Path("out.lzma") + " --records=" +
                  Path("out.records")),
            0);
  packer::PackedFileGroup two;
  two.name = "two.bin";
  two.archMask = kArchX64;
  packer::RecordStreamWriter writer;
  writer.AppendFileGroup(two, Filler(1000, 2));
  // The first group carries class record 0x02 (class 1).
  Bytes expected = Records().Add(0x01, "one.txt").Add(0x02, "").Add(0x66, "one").Stream();
  expected.insert(expected.end(), writer.Bytes().begin(), writer.Bytes().end());
  EXPECT_EQ(Read("out.records"), expected);
  EXPECT_EQ(Read("out.lzma"), packer::EncodeLzmaAlone(expected, 4096));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.lzma.partial"));

  // A bad manifest: the message names the file and line, nothing is written.
  std::ofstream(m_dir / "bad.manifest") << "one.txt one.bin\n..\\x.txt two.bin\n";
  EXPECT_EQ(Shell(pack + " --manifest=" + Path("bad.manifest") + " --output=" + Path("bad.lzma") + " 2>" +
                  Path("stderr")),
            1);
  EXPECT_EQ(ReadText("stderr"), "kesto-pack: " + Path("bad.manifest") +
                                    ":2: the name '..\\x.txt' leads outside the target directory (absolute, a drive, "
                                    "or a '..' component)\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "bad.lzma"));

  // Usage errors.
  EXPECT_EQ(Shell(pack + " --output=" + Path("x") + " 2>" + Path("stderr")), 2);
  EXPECT_TRUE(ReadText("stderr").starts_with("kesto-pack: give either --manifest or --from-records\n\nUsage: "));
  EXPECT_EQ(Shell(pack + " --manifest=" + Path("good.manifest") + " --output=" + Path("x") +
                  " --dictionary-size=100 2>" + Path("stderr")),
            2);
  EXPECT_TRUE(ReadText("stderr").starts_with("kesto-pack: --dictionary-size must be a number of bytes"));

  // An explicit dictionary is rounded up to a size LZMA-alone decoders accept.
  ASSERT_EQ(Shell(pack + " --manifest=" + Path("good.manifest") + " --output=" + Path("big.lzma") +
                  " --dictionary-size=5000000"),
            0);
  const Bytes big = Read("big.lzma");
  EXPECT_EQ(big[1] | (big[2] << 8) | (big[3] << 16) | (big[4] << 24), 6 << 20);
}

}  // namespace
}  // namespace kesto
