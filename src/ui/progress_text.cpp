/*
 * Turns the state of an installation into what the progress window shows: a phrase for the step,
 * thousandths for the bar, and whole percent made from those thousandths.
 */
#include "ui/progress_text.h"

#include <limits>

#include "support/number_text.h"

namespace kesto {

std::u16string_view ProgressStepText(InstallStep step) {
  switch (step) {
    case InstallStep::kPreparing:
      return u"Preparing the installation";
    case InstallStep::kRemovingExisting:
      return u"Removing the existing installation";
    case InstallStep::kWritingFiles:
      return u"Writing files";
    case InstallStep::kRegistering:
      return u"Registering";
    case InstallStep::kCanceling:
      return u"Canceling: undoing the changes";
  }
  return u"";
}

int ProgressPermille(std::uint64_t done, std::uint64_t total) {
  // Tested before the comparison below, since 0 of 0 would otherwise count as finished.
  if (total == 0) return 0;
  if (done >= total) return kProgressRange;
  // Without overflow for any size: done < total, so the quotient stays below 1000.
  const std::uint64_t permille = total <= std::numeric_limits<std::uint64_t>::max() / kProgressRange
                                     ? done * kProgressRange / total
                                     : done / (total / kProgressRange + 1);
  // Held at 999 at most, so a full bar means that done has reached total: 999,999 of 1,000,000
  // gives 999.
  return static_cast<int>(permille < kProgressRange ? permille : kProgressRange - 1);
}

ncstring ProgressPercentText(int permille) {
  // Clamped before the cast, which would turn a negative value into a huge one. 429 gives 42% and
  // 999 gives 99%.
  if (permille < 0) permille = 0;
  if (permille > kProgressRange) permille = kProgressRange;
  return DecimalText(static_cast<std::uint32_t>(permille / 10)) + u"%";
}

}  // namespace kesto
