/*
 * Checks which entries WriteToEventLog reports over its lifetime, using a fake in place of the
 * Event Log calls. Start writes the first entry, RecordFailure only stores the outcome, and the
 * destructor writes the closing entry. The tests therefore put the log in an inner scope and look
 * at the recorded calls after it has closed.
 */
#include "operations/event_log_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// Records the calls of each report instead of writing to the Event Log (the test platform's Event
// Log keeps nothing).
class FakeEventReportCalls : public EventReportCalls {
 public:
  struct Entry {
    ncstring source;
    WORD type;
    DWORD eventId;
    ncstring text;
  };
  // Makes Register return a null handle, as Windows does when it refuses an event source.
  bool refuseSource = false;
  // Mutable because the overridden functions are const and still have to record what they were
  // called with.
  mutable std::vector<Entry> entries;
  // Set before the refusal is decided, so a refused attempt leaves its name here too.
  mutable ncstring registered;
  mutable int deregistered = 0;

  HANDLE Register(LPCWSTR sourceName) const override {
    registered = FromWinText(sourceName);
    return refuseSource ? nullptr : reinterpret_cast<HANDLE>(0x1234);
  }
  BOOL Report(HANDLE source, WORD type, DWORD eventId, LPCWSTR text) const override {
    EXPECT_EQ(source, reinterpret_cast<HANDLE>(0x1234));
    entries.push_back({registered, type, eventId, ncstring(FromWinText(text))});
    return TRUE;
  }
  BOOL Deregister(HANDLE source) const override {
    EXPECT_EQ(source, reinterpret_cast<HANDLE>(0x1234));
    ++deregistered;
    return TRUE;
  }
};

constexpr std::u16string_view kProduct = u"Halvern Kesto-9.67-69";

class WriteToEventLogTest : public testing::InstallerStateTest {
 protected:
  // Shared with the log, so the records can still be read after the log is destroyed.
  std::shared_ptr<FakeEventReportCalls> calls = std::make_shared<FakeEventReportCalls>();
};

TEST_F(WriteToEventLogTest, SuccessfulRunReportsStartAndEndAsInformation) {
  {
    WriteToEventLog log(kInstallerEventId, calls);
    EXPECT_EQ(log.EventId(), 0x00041001u);
    log.Start(kProduct);
    // One entry so far: the start is reported at once, not held back until the end.
    ASSERT_EQ(calls->entries.size(), 1u);
  }
  ASSERT_EQ(calls->entries.size(), 2u);
  for (const auto& entry : calls->entries) {
    EXPECT_EQ(entry.source, u"Halvern Installer");
    EXPECT_EQ(entry.type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(entry.eventId, 0x00041001u);
  }
  EXPECT_EQ(calls->entries[0].text, u"Halvern Kesto-9.67-69 installation started.");
  EXPECT_EQ(calls->entries[1].text, u"Halvern Kesto-9.67-69 installation completed.");
  // The source is registered and released once for each entry, so two entries make two releases
  // and no handle is held during the installation.
  EXPECT_EQ(calls->deregistered, 2);
}

TEST_F(WriteToEventLogTest, FailedRunReportsAnErrorEntryWithTheCodeAndText) {
  {
    WriteToEventLog log(kInstallerEventId, calls);
    log.Start(kProduct);
    log.RecordFailure(109, u"The installation directory is not secure.");
  }
  ASSERT_EQ(calls->entries.size(), 2u);
  EXPECT_EQ(calls->entries[1].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(calls->entries[1].text,
            u"Halvern Kesto-9.67-69 installation failed, exit code: 109.\nError:\nThe installation directory is not "
            u"secure.");
}

// RecordFailure marks the run as failed even with code 0. Code 5, for example, is recorded as 154
// and the entry is an error, but the given text is kept.
TEST_F(WriteToEventLogTest, ZeroAndWarningCodesAreRecordedAsTheUnspecifiedError) {
  for (const std::int32_t code : {0, 5, 63}) {
    // The fake is shared by the three rounds; without this the count of two would hold only in the
    // first.
    calls->entries.clear();
    {
      WriteToEventLog log(kInstallerEventId, calls);
      log.Start(kProduct);
      log.RecordFailure(code, u"Warning text");
      EXPECT_EQ(log.ExitCode(), 154);
    }
    ASSERT_EQ(calls->entries.size(), 2u) << code;
    EXPECT_EQ(calls->entries[1].type, EVENTLOG_ERROR_TYPE) << code;
    EXPECT_EQ(calls->entries[1].text,
              u"Halvern Kesto-9.67-69 installation failed, exit code: 154.\nError:\nWarning text")
        << code;
  }
}

TEST_F(WriteToEventLogTest, LogDirectoryIsNamedInBothEntries) {
  State().m_logDirPath = u"C:\\Kesto logs";
  {
    WriteToEventLog log(kInstallerEventId, calls);
    log.Start(kProduct);
  }
  ASSERT_EQ(calls->entries.size(), 2u);
  EXPECT_EQ(calls->entries[0].text, u"Halvern Kesto-9.67-69 installation started.\n\nLog file directory:\nC:\\Kesto logs");
  EXPECT_EQ(calls->entries[1].text,
            u"Halvern Kesto-9.67-69 installation completed.\n\nFor more details, see log file in directory:\nC:\\Kesto "
            u"logs");
}

// The closing entry depends on Start having run. A failure recorded before that reports nothing,
// and the source is not even registered.
TEST_F(WriteToEventLogTest, WithoutStartNothingIsReported) {
  {
    WriteToEventLog log(kInstallerEventId, calls);
    log.RecordFailure(130, u"Unsupported Windows version detected.");
  }
  EXPECT_TRUE(calls->entries.empty());
  EXPECT_TRUE(calls->registered.empty());
}

// Registration was tried, as the recorded name shows. Without a handle there is nothing to report
// to and nothing to release, and the run goes on.
TEST_F(WriteToEventLogTest, RefusedSourceLeavesNoEntryAndRaisesNothing) {
  calls->refuseSource = true;
  {
    WriteToEventLog log(kInstallerEventId, calls);
    log.Start(kProduct);
    log.RecordFailure(109, u"x");
  }
  EXPECT_EQ(calls->registered, u"Halvern Installer");
  EXPECT_TRUE(calls->entries.empty());
  EXPECT_EQ(calls->deregistered, 0);
}

}  // namespace
}  // namespace kesto
