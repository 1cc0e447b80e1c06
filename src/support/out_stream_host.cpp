#include <cstdio>

#include "support/out_stream.h"
#include "support/text_convert.h"

namespace kesto {
namespace {

// Standard output of a Linux program: UTF-8 with "\n" line ends.
class HostStdOut : public OutStream {
 public:
  void Write(std::u16string_view text) override {
    if (auto narrow = TryWideToNarrow(text, kCodePageUtf8)) {
      std::fwrite(narrow->data(), 1, narrow->size(), stdout);
    }
  }
  void EndLine() override { std::fputc('\n', stdout); }
};

}  // namespace

OutStream& DefaultStdOut() {
  static HostStdOut stream;
  return stream;
}

}  // namespace kesto
