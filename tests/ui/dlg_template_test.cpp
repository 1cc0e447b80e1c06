#include "ui/dlg_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace kesto {
namespace {

std::vector<std::uint16_t> Words(std::initializer_list<std::uint16_t> words) { return words; }

TEST(DlgTmpl, LayoutOfTemplateAndItems) {
  DlgTmpl tmpl;
  tmpl.style = 0x80C800C0;  // popup, caption, system menu, modal frame, DS_SETFONT
  tmpl.exStyle = 0x1;
  tmpl.rect = DlgRect{0, 0, 200, 60};
  tmpl.title = u"Ti";
  tmpl.fontPointSize = 9;
  tmpl.fontFace = u"F";
  DlgBtnTmpl& button = tmpl.Add(DlgBtnTmpl(u"OK"));
  button.style = 0x50010001;
  button.rect = DlgRect{142, 38, 50, 14};
  button.id = 1;
  DlgRchEdt5Tmpl& text = tmpl.Add(DlgRchEdt5Tmpl());
  text.style = 0x50200844;
  text.rect = DlgRect{8, 8, 100, 20};
  text.id = 0x401;
  EXPECT_EQ(tmpl.ItemCount(), 2u);

  const std::vector<std::uint16_t> words = tmpl.Build();
  const std::vector<std::uint16_t> header = Words({
      0x00C0, 0x80C8, 0x0001, 0x0000,  // style, extended style
      2,                               // items
      0, 0, 200, 60,                   // position and size
      0, 0,                            // no menu, dialog class
      u'T', u'i', 0,                   // title
      9, u'F', 0,                      // font
  });
  ASSERT_GE(words.size(), header.size());
  EXPECT_EQ(std::vector<std::uint16_t>(words.begin(), words.begin() + static_cast<long>(header.size())), header);

  // The first item starts on a 4-byte boundary: one padding word after the 17 header words.
  std::size_t at = header.size();
  EXPECT_EQ(at % 2, 1u);
  EXPECT_EQ(words[at], 0u);
  ++at;
  const std::vector<std::uint16_t> first = Words({
      0x0001, 0x5001, 0, 0,  // style, extended style
      142, 38, 50, 14, 1,    // rectangle, id
      0xFFFF, 0x0080,        // the button class by its atom
      u'O', u'K', 0,         // text
      0,                     // no creation data
  });
  EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + static_cast<long>(at),
                                       words.begin() + static_cast<long>(at + first.size())),
            first);
  at += first.size();
  EXPECT_EQ(at % 2, 1u);
  EXPECT_EQ(words[at], 0u);  // padding again
  ++at;
  std::vector<std::uint16_t> second = Words({0x0844, 0x5020, 0, 0, 8, 8, 100, 20, 0x401});
  for (const char16_t c : std::u16string_view(u"RICHEDIT50W")) second.push_back(c);
  second.insert(second.end(), {0, 0, 0});  // end of class name, empty text, no creation data
  EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + static_cast<long>(at), words.end()), second);
}

TEST(DlgTmpl, IconOfAStaticControlByItsNumber) {
  DlgTmpl tmpl;
  DlgStcTmpl& icon = tmpl.Add(DlgStcTmpl(DlgOrdinal{32515}));
  icon.style = 0x50000003;
  icon.rect = DlgRect{7, 7, 0, 0};
  icon.id = 100;
  const std::vector<std::uint16_t> words = tmpl.Build();
  // Header of 12 words (no font), so the item starts on a 4-byte boundary without padding.
  const std::vector<std::uint16_t> item = Words({
      0x0003, 0x5000, 0, 0,  // style, extended style
      7, 7, 0, 0, 100,       // rectangle, id
      0xFFFF, 0x0082,        // the static class by its atom
      0xFFFF, 32515,         // the text: resource number 32515
      0,                     // no creation data
  });
  ASSERT_EQ(words.size(), 12u + item.size());
  EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + 12, words.end()), item);
}

TEST(DlgTmpl, NoFontWithoutTheStyle) {
  DlgTmpl tmpl;
  tmpl.fontFace = u"Ignored";
  EXPECT_EQ(tmpl.Build(), Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kesto
