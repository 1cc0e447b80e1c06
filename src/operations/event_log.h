#pragma once

// The two entries an installation leaves in the Windows Event Log, for administrators who run the
// installer unattended: one when it starts, one when it ends with the exit code and the error
// text of a failure. This file holds what the entries say; event_log_win.h reports them.

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// The event source of every entry, registered with the product's event-source program.
inline constexpr std::u16string_view kEventSourceName = u"Halvern Installer";
// The event identifier the run reports under.
inline constexpr std::uint32_t kInstallerEventId = 0x00041001;

// The values of EVENTLOG_ERROR_TYPE and EVENTLOG_INFORMATION_TYPE.
enum class EventType : std::uint16_t {
  kError = 1,
  kInformation = 4,
};

// Something that reports to the Event Log under one event identifier.
class EventLogger {
 public:
  virtual ~EventLogger() = default;
  virtual std::uint32_t EventId() const = 0;
};

// The exit code an end entry names for a failure recorded with this code: the code itself above
// 63, and 154 ("An unspecified error occurred") for 0 and the warning codes.
std::int32_t EventLogExitCode(std::int32_t code) noexcept;

// "<product> installation started.", followed by the log directory when one is set.
ncstring StartEntryText(std::u16string_view product, std::u16string_view logDirectory);

// "<product> installation completed." or "... failed, exit code: <code>.", then the error text
// when there is one, then the log directory when one is set.
ncstring EndEntryText(std::u16string_view product, std::int32_t exitCode, std::u16string_view errorText,
                      std::u16string_view logDirectory);

}  // namespace kesto
