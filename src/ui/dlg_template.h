#pragma once

// Dialog templates assembled in memory, in the layout DialogBoxIndirectParamW reads (DLGTEMPLATE
// followed by its DLGITEMTEMPLATE items, each on a 4-byte boundary).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "support/nc_string.h"

namespace kesto {

// Predefined window classes of dialog items, named by their atoms.
namespace dlg_class {
inline constexpr std::uint16_t kButton = 0x0080;
inline constexpr std::uint16_t kEdit = 0x0081;
inline constexpr std::uint16_t kStatic = 0x0082;
}  // namespace dlg_class

// A resource named by its number where an item's text stands: the icon of a static control with
// SS_ICON, taken from the module or, when the module has none of that number, from the system.
struct DlgOrdinal {
  std::uint16_t value = 0;
};

// Position and size in dialog units.
struct DlgRect {
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
};

class DlgItemTmplBase {
 public:
  virtual ~DlgItemTmplBase() = default;
  // Appends the item (aligned to 4 bytes) to the template's 16-bit words.
  void AppendTo(std::vector<std::uint16_t>& words) const;

  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  DlgRect rect;
  std::uint16_t id = 0;

 protected:
  virtual void AppendClass(std::vector<std::uint16_t>& words) const = 0;
  virtual void AppendText(std::vector<std::uint16_t>& words) const = 0;
};

// An item of a named class or a predefined one, with a text.
class DlgItemTmpl : public DlgItemTmplBase {
 public:
  DlgItemTmpl(std::uint16_t classAtom, std::u16string_view text) : m_classAtom(classAtom), m_text(text) {}
  DlgItemTmpl(std::u16string_view className, std::u16string_view text) : m_className(className), m_text(text) {}
  DlgItemTmpl(std::uint16_t classAtom, DlgOrdinal text) : m_classAtom(classAtom), m_textOrdinal(text.value) {}

 protected:
  void AppendClass(std::vector<std::uint16_t>& words) const override;
  void AppendText(std::vector<std::uint16_t>& words) const override;

 private:
  std::uint16_t m_classAtom = 0;
  ncstring m_className;
  ncstring m_text;
  std::uint16_t m_textOrdinal = 0;  // 0: the text above
};

class DlgStcTmpl : public DlgItemTmpl {
 public:
  explicit DlgStcTmpl(std::u16string_view text = {}) : DlgItemTmpl(dlg_class::kStatic, text) {}
  explicit DlgStcTmpl(DlgOrdinal icon) : DlgItemTmpl(dlg_class::kStatic, icon) {}
};

class DlgBtnTmpl : public DlgItemTmpl {
 public:
  explicit DlgBtnTmpl(std::u16string_view text) : DlgItemTmpl(dlg_class::kButton, text) {}
};

// A rich edit 5.0 control ("RICHEDIT50W"; the library Msftedit.dll must be loaded).
class DlgRchEdt5Tmpl : public DlgItemTmpl {
 public:
  explicit DlgRchEdt5Tmpl(std::u16string_view text = {}) : DlgItemTmpl(std::u16string_view(u"RICHEDIT50W"), text) {}
};

class DlgTmplBase {
 public:
  virtual ~DlgTmplBase() = default;

  std::uint32_t style = 0;  // with DS_SETFONT (0x40) the font below is written
  std::uint32_t exStyle = 0;
  DlgRect rect;
  ncstring title;
  std::uint16_t fontPointSize = 8;
  ncstring fontFace;
};

class DlgTmpl : public DlgTmplBase {
 public:
  static constexpr std::uint32_t kSetFontStyle = 0x40;  // DS_SETFONT

  template <class Item>
  Item& Add(Item item) {
    auto owned = std::make_unique<Item>(std::move(item));
    Item& ref = *owned;
    m_items.push_back(std::move(owned));
    return ref;
  }
  std::size_t ItemCount() const noexcept { return m_items.size(); }

  // The template as 16-bit words; its start must be placed on a 4-byte boundary.
  std::vector<std::uint16_t> Build() const;

 private:
  std::vector<std::unique_ptr<DlgItemTmplBase>> m_items;
};

}  // namespace kesto
