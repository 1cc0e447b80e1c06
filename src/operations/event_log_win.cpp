/*
 * Reports a run's start and end to the Windows Event Log. Start writes the first entry,
 * RecordFailure only stores a code and a text, and the destructor writes the closing entry from
 * what was stored. Both entries take the log directory from the process-wide state, so the writer
 * has to be destroyed before that state is.
 */
#include "operations/event_log_win.h"

#include "installer/installer_state.h"
#include "support/seam_ref.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// A view into the state's own string, valid only until m_logDirPath changes.
std::u16string_view LogDirectory() { return InstallerState::Get().m_logDirPath.view(); }

}  // namespace

HANDLE EventReportCalls::Register(LPCWSTR sourceName) const { return RegisterEventSourceW(nullptr, sourceName); }

BOOL EventReportCalls::Report(HANDLE source, WORD type, DWORD eventId, LPCWSTR text) const {
  LPCWSTR strings[1] = {text};
  return ReportEventW(source, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

BOOL EventReportCalls::Deregister(HANDLE source) const { return DeregisterEventSource(source); }

std::shared_ptr<const EventReportCalls> EventReportCalls::Shared() {
  static const EventReportCalls calls;
  return ProcessWideSeam(calls);
}

void ReportToEventLog(const EventReportCalls& calls, EventType type, std::uint32_t eventId, std::u16string_view text) noexcept {
  try {
    const ncstring source(kEventSourceName);
    const ncstring message(text);
    const HANDLE handle = calls.Register(WinText(source));
    if (handle == nullptr) return;
    calls.Report(handle, static_cast<WORD>(type), eventId, WinText(message));
    calls.Deregister(handle);
  } catch (...) {
    // The Event Log is for administrators' convenience: a report that cannot be made is passed over.
  }
}

WriteToEventLog::WriteToEventLog(std::uint32_t eventId, std::shared_ptr<const EventReportCalls> calls)
    : m_eventId(eventId), m_calls(std::move(calls)) {}

WriteToEventLog::~WriteToEventLog() {
  if (m_productDisplayName.empty()) return;
  // An exception leaving a destructor would end the process.
  try {
    const EventType type = m_exitCode != 0 ? EventType::kError : EventType::kInformation;
    ReportToEventLog(*m_calls, type, m_eventId,
                EndEntryText(m_productDisplayName.view(), m_exitCode, m_errorText.view(), LogDirectory()).view());
  } catch (...) {
    // Building the text may run out of memory; the end entry is then left out.
  }
}

void WriteToEventLog::Start(std::u16string_view productDisplayName) {
  // Stored before the report, because a non-empty name is what makes the destructor write the end
  // entry.
  m_productDisplayName = productDisplayName;
  ReportToEventLog(*m_calls, EventType::kInformation, m_eventId,
              StartEntryText(m_productDisplayName.view(), LogDirectory()).view());
}

void WriteToEventLog::RecordFailure(std::int32_t exitCode, std::u16string_view message) {
  // Even a failure recorded with code 0 becomes 154 here, so the destructor reports it as an
  // error.
  m_exitCode = EventLogExitCode(exitCode);
  m_errorText = message;
}

}  // namespace kesto
