#pragma once

// The texts and figures of the progress window: the step in words, the share of the payload
// written in thousandths (the progress bar's range) and as a percentage.

#include <cstdint>
#include <string_view>

#include "ui/install_progress.h"
#include "support/nc_string.h"

namespace kesto {

inline constexpr int kProgressRange = 1000;

std::u16string_view ProgressStepText(InstallStep step);

// done of total in thousandths, 0 to 1000: 0 when the total is unknown (0), 1000 when done
// reaches or passes it; never rounded up to 1000 before the end.
int ProgressPermille(std::uint64_t done, std::uint64_t total);

// "42%": whole percent, rounded down.
ncstring ProgressPercentText(int permille);

// The question Cancel asks before anything is undone.
inline constexpr std::u16string_view kCancelQuestion =
    u"Do you want to cancel the installation?\n\nEverything the installation has changed so far will be undone.";

}  // namespace kesto
