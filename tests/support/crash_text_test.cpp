/*
 * Checks the text side of crash reporting, with plain values in and exact strings out. A request
 * becomes the dump tool's command line and is parsed back; stack frames are written into a buffer
 * of fixed size; finished stack text is cut to start at the fault or regrouped into fewer, longer
 * lines. No process is started and no dump is written here.
 */
#include "common/test_text.h"
#include "support/crash_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesto {
namespace {

using testing::Narrow;

TEST(DumpToolCommandLine, NamesTheRequestAndOnlyTheDetailsItHas) {
  char16_t buffer[160];
  ASSERT_TRUE(FormatDumpToolCommandLine(buffer, 160, {201, 4660, 88, 0x12FA40, 0}));
  EXPECT_EQ(Narrow(buffer), "HvDump -reason=201 -pid=4660 -tid=88 -ep=0x12FA40");
  ASSERT_TRUE(FormatDumpToolCommandLine(buffer, 160, {108, 1, 2, 0, 0x10000}));
  EXPECT_EQ(Narrow(buffer), "HvDump -reason=108 -pid=1 -tid=2 -as=0x10000");
  // The largest values must print unsigned and in full. Thread 0 is still written, whereas a zero
  // -ep or -as is left out.
  ASSERT_TRUE(FormatDumpToolCommandLine(buffer, 160, {106, 4294967295u, 0, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu}));
  EXPECT_EQ(Narrow(buffer), "HvDump -reason=106 -pid=4294967295 -tid=0 -ep=0xFFFFFFFFFFFFFFFF -as=0xFFFFFFFF");
  // Too small: nothing rather than a cut command line.
  EXPECT_FALSE(FormatDumpToolCommandLine(buffer, 30, {201, 4660, 88, 0x12FA40, 0}));
  // The full line has 49 characters, so 30 cannot hold it. The buffer still held the previous
  // command line, so the zero shows that a failure clears it.
  EXPECT_EQ(buffer[0], u'\0');
}

// The tool reads back exactly what the watcher writes.
TEST(DumpToolArguments, ReadBackWhatTheWatcherWrites) {
  const DumpRequest requests[] = {{201, 4660, 88, 0x12FA40, 0}, {108, 1, 2, 0, 0x10000}, {105, 7, 9, 0, 0},
                                  {101, 4294967295u, 4294967295u, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu}};
  for (const DumpRequest& request : requests) {
    char16_t buffer[160];
    ASSERT_TRUE(FormatDumpToolCommandLine(buffer, 160, request));
    // Drops the 6 characters of the program name but keeps the blank after it, so the parser has
    // to accept a leading blank.
    const auto parsed = ParseDumpToolArguments(std::u16string_view(buffer).substr(6));
    ASSERT_TRUE(parsed) << Narrow(buffer);
    EXPECT_EQ(parsed->reason, request.reason);
    EXPECT_EQ(parsed->processId, request.processId);
    EXPECT_EQ(parsed->threadId, request.threadId);
    EXPECT_EQ(parsed->exceptionPointers, request.exceptionPointers);
    EXPECT_EQ(parsed->allocationSize, request.allocationSize);
  }
}

TEST(DumpToolArguments, RefuseAnythingElse) {
  // Numbers are bounded by their field: 4294967296 is 2^32, and 0x1 followed by sixteen zeros is
  // 2^64. One bad part refuses the whole text.
  const char16_t* refused[] = {
      u"",                                          // nothing
      u"-pid=1 -tid=2",                             // no reason
      u"-reason=1 -pid=1 -tid=2 -pid=3",            // twice
      u"-reason=1 -pid=1 -tid=2 -ep=12",            // hexadecimal without 0x
      u"-reason=1 -pid=1 -tid=2 -ep=0x",            // no digits
      u"-reason=1 -pid=4294967296 -tid=2",          // beyond 32 bits
      u"-reason=1 -pid=1 -tid=2 -as=0x100000000",   // beyond 32 bits
      u"-reason=1 -pid=1 -tid=2 -ep=0x10000000000000000",
      u"-reason=1 -pid=-1 -tid=2",
      u"-reason=1 -pid=1 -tid=2 extra",
      u"-reason= -pid=1 -tid=2",
      u"-REASON=1 -pid=1 -tid=2",
  };
  for (const char16_t* arguments : refused) {
    EXPECT_FALSE(ParseDumpToolArguments(arguments)) << Narrow(arguments);
  }
  EXPECT_TRUE(ParseDumpToolArguments(u"  -tid=2\t-pid=1   -reason=7 -ep=0xab "));
}

// size must be at least 1, because the terminating zero is looked up at Length(). The area is
// filled with 'x' first, so a zero found there was put there by the writer.
std::string Frames(std::size_t size, const std::vector<StackFrame>& frames) {
  std::vector<char> area(size, 'x');
  FrameAreaWriter writer(area.data(), size, "\r\n");
  for (const StackFrame& frame : frames) writer.Append(frame);
  EXPECT_EQ(area[writer.Length()], '\0');
  return std::string(area.data(), writer.Length());
}

// The offset is the address less the module's base: 0x401234 - 0x400000 gives 0x00001234. A null
// or empty name is replaced by the base, and a base of 0 leaves the address alone, padded to
// pointer width.
TEST(FrameText, NamesModuleAndOffsetOrTheBareAddress) {
  const std::vector<StackFrame> frames = {
      {0x401234, 0x400000, "KestoInstaller.exe"},
      {0x7FF812345678, 0x7FF812300000, "ntdll.dll"},
      {0x10002000, 0x10000000, nullptr},
      {0x10002000, 0x10000000, ""},
      {0xDEAD0, 0, nullptr},
  };
  const std::string address = sizeof(void*) == 8 ? "0x00000000000DEAD0" : "0x000DEAD0";
  EXPECT_EQ(Frames(512, frames),
            "KestoInstaller.exe!0x00001234\r\nntdll.dll!0x00045678\r\n0x10000000!0x00002000\r\n"
            "0x10000000!0x00002000\r\n" + address);
}

// A piece that does not fit, with the terminating zero, ends the text there.
TEST(FrameText, EndsAtTheFirstPieceThatDoesNotFit) {
  const std::vector<StackFrame> frames = {{0x401234, 0x400000, "a.exe"}, {0x401300, 0x400000, "a.exe"}};
  // The pieces are "a.exe!" (6), the offset (10) and the line break (2). Size 16 has no room for
  // the offset plus the zero, so the text stops after 6 characters; size 19 takes the break but
  // nothing of the second frame.
  EXPECT_EQ(Frames(17, frames), "a.exe!0x00001234");  // 16 characters and the zero
  EXPECT_EQ(Frames(16, frames), "a.exe!");
  EXPECT_EQ(Frames(19, frames), "a.exe!0x00001234\r\n");
  EXPECT_EQ(Frames(1, frames), "");
}

struct TrimCase {
  const char* name;
  std::string text;
  std::size_t keptFromLine;  // 0: the whole text
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

std::vector<std::string> OwnFrames(int count) { return std::vector<std::string>(count, "probe.exe!0x00001000"); }

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SeStackTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(SeStackTrim, KeepsTheTextFromTheFaultOn) {
  const TrimCase& c = GetParam();
  std::size_t expected = 0;
  for (std::size_t line = 0; line < c.keptFromLine; ++line) expected = c.text.find("\r\n", expected) + 2;
  EXPECT_EQ(SeStackTextStart(c.text, "probe.exe"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeStackTrim,
    ::testing::ValuesIn(std::vector<TrimCase>{
        {"EightOwnFramesThenTheFault", Lines(Join(OwnFrames(8), {"KERNELBASE.dll!0x1", "x.dll!0x2"})), 8},
        {"PassesOverTheDispatchFrames",
         Lines(Join(OwnFrames(8), {"ntdll.dll!0x1", "USER32.dll!0x2", "ntdll.dll!0x3", "probe.exe!0x4"})), 10},
        {"OneOwnFrameThenTheDispatch", Lines(Join(OwnFrames(1), {"ntdll.dll!0x1", "ntdll.dll!0x2", "probe.exe!0x3"})), 2},
        {"DispatchFramesToTheEnd", Lines(Join(OwnFrames(3), {"ntdll.dll!0x1", "ntdll.dll!0x2"})), 4},
        {"NineOwnFrames", Lines(Join(OwnFrames(9), {"ntdll.dll!0x1"})), 0},
        {"NoOwnFrame", Lines({"ntdll.dll!0x1", "probe.exe!0x2"}), 0},
        {"OnlyOwnFrames", Lines(OwnFrames(5)), 0},
        {"ComparedWithCase", Lines(Join(std::vector<std::string>(3, "PROBE.EXE!0x1"), {"x.dll!0x2"})), 0},
        {"Empty", "", 0},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallStackGroups, JoinFramesIntoLinesByTheirNumber) {
  auto frames = [](int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("f" + std::to_string(i));
    return Lines(lines);
  };
  // The counts lie around each change of width: up to 4 frames stand one to a line, 5 and 6 two to
  // a line, 7 and 9 three. The last line takes what is left over.
  EXPECT_EQ(GroupCallStackLines(frames(1)), "f1");
  EXPECT_EQ(GroupCallStackLines(frames(4)), "f1\r\nf2\r\nf3\r\nf4");
  EXPECT_EQ(GroupCallStackLines(frames(5)), "f1, f2\r\nf3, f4\r\nf5");
  EXPECT_EQ(GroupCallStackLines(frames(6)), "f1, f2\r\nf3, f4\r\nf5, f6");
  EXPECT_EQ(GroupCallStackLines(frames(7)), "f1, f2, f3\r\nf4, f5, f6\r\nf7");
  EXPECT_EQ(GroupCallStackLines(frames(9)), "f1, f2, f3\r\nf4, f5, f6\r\nf7, f8, f9");
  EXPECT_EQ(GroupCallStackLines(""), "");
}

TEST(DumpFile, NameCarriesProgramTimeProcessAndReason) {
  EXPECT_EQ(Narrow(DumpFileName(u"KestoInstaller.exe", u"20261213-190512", {201, 4660, 88, 0, 0})),
            "KestoInstaller.exe.20261213-190512.4660.201.dmp");
}

}  // namespace
}  // namespace kesto
