// libFuzzer target: the layouts of registry string data (support/registry_data). The first byte
// chooses the way in:
//   even: the rest is REG_MULTI_SZ / REG_SZ data as read from the registry: DecodeMultiString and
//         DecodeRegString must agree with the fuzzer's own readers (refusal of data whose last
//         unit is not null, an odd last byte ignored, the entries), leave the output alone when
//         they refuse, and what was decoded must encode and decode to the same entries;
//   odd:  the rest is a list of entries: EncodeMultiString's data must decode to the same list
//         (a list of one empty entry excepted: its data, two null units, is the empty list's),
//         and must be exactly the entries each with a null unit, then one more null unit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/string_lists.h"
#include "support/registry_data.h"

namespace {

using namespace ZARoz;
using kesto::fuzz::Entries;
using kesto::fuzz::Finding;
using kesto::fuzz::List;

std::vector<std::u16string> Units(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return {units};
}

// The fuzzer's reading of REG_MULTI_SZ: the units without their last null; one more null at the
// end is the list's terminator; what remains, split at nulls, is the entries (nothing, none).
bool ReadMulti(std::u16string units, std::vector<std::u16string>& entries) {
  entries.clear();
  if (units.empty()) return true;
  if (units.back() != 0) return false;
  units.pop_back();
  if (!units.empty() && units.back() == 0) units.pop_back();
  if (units.empty()) return true;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = units.find(char16_t{0}, at);
    entries.push_back(units.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) return true;
    at = end + 1;
  }
}

void CheckEncodeDecode(const std::vector<std::u16string>& entries) {
  const datavect<std::uint8_t> data = EncodeMultiString(List(entries));
  std::u16string expected;
  for (const std::u16string& entry : entries) expected += entry + u'\0';
  expected += u'\0';
  if (entries.empty()) expected = std::u16string(2, u'\0');
  if (Units(data.data(), data.size())[0] != expected || data.size() % 2 != 0) Finding("encoded data is not the layout");
  ncvector<ncstring> decoded;
  if (DecodeMultiString(data.data(), data.size(), decoded) != 0) Finding("encoded data is refused");
  const bool oneEmpty = entries.size() == 1 && entries[0].empty();
  if (Entries(decoded) != (oneEmpty ? std::vector<std::u16string>{} : entries)) Finding("encoded list decodes to another");
}

void Decode(const std::uint8_t* data, std::size_t size) {
  const std::u16string units = Units(data, size)[0];
  std::vector<std::u16string> expected;
  const bool readable = ReadMulti(units, expected);

  ncvector<ncstring> list;
  list.emplace_back(u"before");
  const std::uint32_t error = DecodeMultiString(data, size, list);
  if ((error == 0) != readable) Finding("DecodeMultiString refuses other data than the fuzzer");
  if (error != 0 && error != kErrorInvalidData) Finding("DecodeMultiString's error is not 13");
  if (error != 0 && Entries(list) != std::vector<std::u16string>{u"before"}) Finding("a refusal changed the list");
  if (error == 0) {
    if (Entries(list) != expected) Finding("DecodeMultiString's entries differ from the fuzzer's");
    CheckEncodeDecode(expected);
  }

  ncstring text(u"before");
  const std::uint32_t textError = DecodeRegString(data, size, text);
  const bool textReadable = units.empty() || units.back() == 0;
  if ((textError == 0) != textReadable) Finding("DecodeRegString refuses other data than the fuzzer");
  if (textError != 0 && text.view() != u"before") Finding("a refusal changed the text");
  if (textError == 0 && text.view() != units.substr(0, units.find(char16_t{0}))) Finding("DecodeRegString's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    Decode(data + 1, size - 1);
    return 0;
  }
  kesto::fuzz::FuzzInput in(data + 1, size - 1);
  std::vector<std::u16string> entries;
  const std::size_t count = in.Below(8);
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string entry = in.Text(8);
    for (char16_t& c : entry) {
      if (c == 0) c = u'0';  // an entry holds no null unit
    }
    entries.push_back(std::move(entry));
  }
  CheckEncodeDecode(entries);
  return 0;
}
