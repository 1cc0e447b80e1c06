#include "ui/rich_text.h"

#include "support/exceptions.h"
#include "support/text_convert.h"

namespace kesto {

RichEditFormat DecideRichEditFormat(std::u16string_view text, RichEditFormat format) {
  if (format != RichEditFormat::kDecide) return format;
  if (text.size() < 4) return RichEditFormat::kPlain;
  if (text.starts_with(u"{\\r ")) return RichEditFormat::kRich;
  if (text.size() == 4) return RichEditFormat::kPlain;
  if (text.starts_with(u"{\\rtf")) return RichEditFormat::kRich;
  return RichEditFormat::kPlain;
}

ncnstring RichTextForStreamIn(std::u16string_view text) {
  auto utf8 = TryWideToNarrow(text, kCodePageUtf8);
  if (!utf8) throw W2NException();
  if (utf8->view().starts_with("{\\r ")) utf8->insert(3, "tf");
  return std::move(*utf8);
}

}  // namespace kesto
