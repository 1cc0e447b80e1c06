#pragma once

// WriteToEventLog: the run's Event Log writer. Start reports the start entry; a failure the run
// ends with is recorded; the end entry is reported when the writer goes. Reporting is silent: a
// missing source or a refused registration leaves no entry and no message.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "operations/event_log.h"
#include "support/nc_string.h"
#include "support/no_copy.h"

namespace kesto {

// The system calls of one report; tests replace them.
class EventReportCalls {
 public:
  virtual ~EventReportCalls() = default;
  // RegisterEventSourceW on the local computer; null when refused.
  virtual HANDLE Register(LPCWSTR sourceName) const;
  // ReportEventW with category 0, no user, one string and no binary data.
  virtual BOOL Report(HANDLE source, WORD type, DWORD eventId, LPCWSTR text) const;
  virtual BOOL Deregister(HANDLE source) const;

  // The process-wide system calls (not owned by the holder).
  static std::shared_ptr<const EventReportCalls> Shared();
};

// Reports one entry under the source: nothing when the source cannot be registered. Raises
// nothing.
void ReportToEventLog(const EventReportCalls& calls, EventType type, std::uint32_t eventId, std::u16string_view text) noexcept;

class WriteToEventLog : NoCopy, public EventLogger {
 public:
  // The entries name the run's log directory ("-logDirPath") when one was given.
  explicit WriteToEventLog(std::uint32_t eventId,
                           std::shared_ptr<const EventReportCalls> calls = EventReportCalls::Shared());
  // Reports the end entry, unless Start was never called.
  ~WriteToEventLog() override;

  std::uint32_t EventId() const override { return m_eventId; }

  // Remembers the product display name and reports the start entry.
  void Start(std::u16string_view productDisplayName);
  // Keeps the failure the run ends with for the end entry: codes up to 63 become 154.
  void RecordFailure(std::int32_t exitCode, std::u16string_view message);

  std::int32_t ExitCode() const noexcept { return m_exitCode; }
  const ncstring& ErrorText() const noexcept { return m_errorText; }

 private:
  std::uint32_t m_eventId;
  ncstring m_productDisplayName;
  std::int32_t m_exitCode = 0;
  ncstring m_errorText;
  std::shared_ptr<const EventReportCalls> m_calls;
};

}  // namespace kesto
