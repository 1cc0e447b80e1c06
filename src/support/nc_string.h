/*
 * Keeps text in a single heap buffer that is allocated when the first characters arrive; until
 * then readers see a shared empty text. Additions pass through Grow and Reallocate, assignment
 * clears and then appends, and buffers are given up through Free, which wipes them before
 * deletion. Text that overlaps the string itself is copied first, since growing or clearing would
 * destroy it. Objects carry no locking.
 */
#pragma once

// basic_ncstring: the installer's string. Contiguous, always null-terminated, heap-only (no text is
// kept inside the object itself), and every buffer it releases is zeroed first: command lines,
// paths and registry data do not linger in freed memory. Out-of-range use is an ensure failure.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "support/ensure.h"
#include "support/wipe.h"

namespace kesto {

// Either m_data is null and size and capacity are 0, or it points to capacity + 1 characters with
// the terminator at index m_size. Each member that changes the text must restore this before it
// returns.
template <class CharT>
class basic_ncstring {
 public:
  using value_type = CharT;
  using size_type = std::size_t;
  using view_type = std::basic_string_view<CharT>;
  using iterator = CharT*;
  using const_iterator = const CharT*;
  static constexpr size_type npos = static_cast<size_type>(-1);

  basic_ncstring() noexcept = default;
  // The pointer must not be null: the length is found by scanning for the terminator.
  basic_ncstring(const CharT* text) : basic_ncstring(view_type(text)) {}
  basic_ncstring(const CharT* text, size_type length) : basic_ncstring(view_type(text, length)) {}
  basic_ncstring(view_type text) { assign(text); }
  basic_ncstring(size_type count, CharT c) { append(count, c); }
  basic_ncstring(const basic_ncstring& other) { assign(other.view()); }
  // The buffer changes hands without a copy, and the source is left empty and usable.
  basic_ncstring(basic_ncstring&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)) {}
  ~basic_ncstring() { Release(); }

  basic_ncstring& operator=(const basic_ncstring& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  basic_ncstring& operator=(basic_ncstring&& other) noexcept {
    if (this != &other) {
      Release();
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
      m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
  }
  basic_ncstring& operator=(view_type text) { return assign(text); }
  basic_ncstring& operator=(const CharT* text) { return assign(view_type(text)); }

  size_type size() const noexcept { return m_size; }
  size_type length() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  size_type capacity() const noexcept { return m_capacity; }

  const CharT* data() const noexcept { return m_data ? m_data : EmptyText(); }
  // Without a buffer this is the shared empty text, which must not be written to. Otherwise
  // characters may be changed in place, but the size stays as it is.
  CharT* data() noexcept { return m_data ? m_data : const_cast<CharT*>(EmptyText()); }
  const CharT* c_str() const noexcept { return data(); }
  // The view points into the buffer and is invalid once the string reallocates, is assigned over
  // or is destroyed.
  view_type view() const noexcept { return view_type(data(), m_size); }
  operator view_type() const noexcept { return view(); }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + m_size; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + m_size; }

  CharT& operator[](size_type i) {
    // The terminator's index is refused as well, which also keeps a null m_data from being read.
    KESTO_ENSURE(i < m_size);
    return m_data[i];
  }
  const CharT& operator[](size_type i) const {
    KESTO_ENSURE(i < m_size);
    return m_data[i];
  }
  CharT& front() { return (*this)[0]; }
  const CharT& front() const { return (*this)[0]; }
  CharT& back() {
    // On an empty string m_size - 1 would wrap to the largest index.
    KESTO_ENSURE(m_size > 0);
    return m_data[m_size - 1];
  }
  const CharT& back() const {
    KESTO_ENSURE(m_size > 0);
    return m_data[m_size - 1];
  }

  // Keeps the buffer for reuse. Wiping m_size characters is enough because resize, erase and
  // pop_back zero what they cut off.
  void clear() noexcept {
    if (m_data) {
      WipeMemory(m_data, m_size * sizeof(CharT));
      m_data[0] = CharT();
    }
    m_size = 0;
  }

  void reserve(size_type capacity) {
    if (capacity > m_capacity) Reallocate(capacity);
  }

  void resize(size_type size, CharT c = CharT()) {
    if (size > m_size) {
      append(size - m_size, c);
    } else {
      // Shrinking from 10 to 4 zeroes characters 4 to 9. Without a buffer both sizes are 0, so
      // nothing is written to the shared empty text.
      WipeMemory(data() + size, (m_size - size) * sizeof(CharT));
      m_size = size;
      if (m_data) m_data[m_size] = CharT();
    }
  }

  basic_ncstring& assign(view_type text) {
    if (text.empty()) {
      clear();
      return *this;
    }
    // The text may point into this string.
    if (m_data && text.data() >= m_data && text.data() <= m_data + m_size) {
      // clear() below would wipe the very characters to be copied, so they go to a separate string
      // whose buffer then replaces this one.
      basic_ncstring copy(text);
      *this = std::move(copy);
      return *this;
    }
    clear();
    return append(text);
  }

  basic_ncstring& append(view_type text) {
    if (text.empty()) return *this;
    if (m_data && text.data() >= m_data && text.data() <= m_data + m_size) {
      // Grow may free the buffer that text points into, as when a full string is appended to
      // itself. The copy lies outside this buffer, so the nested call goes straight on to Grow.
      basic_ncstring copy(text);
      return append(copy.view());
    }
    Grow(text.size());
    std::memcpy(m_data + m_size, text.data(), text.size() * sizeof(CharT));
    m_size += text.size();
    m_data[m_size] = CharT();
    return *this;
  }
  basic_ncstring& append(const CharT* text, size_type length) { return append(view_type(text, length)); }
  basic_ncstring& append(size_type count, CharT c) {
    if (count == 0) return *this;
    // The character was passed by value, so push_back(s[0]) stays correct even when Grow replaces
    // the buffer.
    Grow(count);
    std::fill_n(m_data + m_size, count, c);
    m_size += count;
    m_data[m_size] = CharT();
    return *this;
  }
  void push_back(CharT c) { append(1, c); }
  void pop_back() {
    KESTO_ENSURE(m_size > 0);
    // The new terminator overwrites the removed character, so no separate wipe is needed.
    m_data[--m_size] = CharT();
  }
  basic_ncstring& operator+=(view_type text) { return append(text); }
  basic_ncstring& operator+=(const basic_ncstring& text) { return append(text.view()); }
  basic_ncstring& operator+=(const CharT* text) { return append(view_type(text)); }
  basic_ncstring& operator+=(CharT c) { return append(1, c); }

  basic_ncstring& insert(size_type pos, view_type text) {
    KESTO_ENSURE(pos <= m_size);
    // Building a separate string allows text to be part of this one. Inserting "cd" at 2 into
    // "abef" joins "ab", "cd" and "ef"; the reserve makes one allocation suffice.
    basic_ncstring result;
    result.reserve(m_size + text.size());
    result.append(view().substr(0, pos)).append(text).append(view().substr(pos));
    *this = std::move(result);
    return *this;
  }

  basic_ncstring& erase(size_type pos, size_type count = npos) {
    KESTO_ENSURE(pos <= m_size);
    // npos, or a count reaching past the end, is cut to the remaining tail; pos was checked, so
    // the subtraction cannot wrap.
    count = std::min(count, m_size - pos);
    if (count == 0) return *this;
    // Erasing 2 characters at 1 from "abcde" first gives "adede"; the last two are then wiped and
    // the terminator lands at index 3. The ranges may overlap, hence memmove.
    std::memmove(m_data + pos, m_data + pos + count, (m_size - pos - count) * sizeof(CharT));
    WipeMemory(m_data + m_size - count, count * sizeof(CharT));
    m_size -= count;
    m_data[m_size] = CharT();
    return *this;
  }

  basic_ncstring substr(size_type pos, size_type count = npos) const {
    // pos equal to the size is allowed and gives an empty string.
    KESTO_ENSURE(pos <= m_size);
    return basic_ncstring(view().substr(pos, count));
  }

  size_type find(view_type text, size_type pos = 0) const noexcept { return view().find(text, pos); }
  size_type find(CharT c, size_type pos = 0) const noexcept { return view().find(c, pos); }
  size_type rfind(view_type text, size_type pos = npos) const noexcept { return view().rfind(text, pos); }
  size_type rfind(CharT c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
  size_type find_first_of(view_type set, size_type pos = 0) const noexcept {
    return view().find_first_of(set, pos);
  }
  size_type find_last_of(view_type set, size_type pos = npos) const noexcept {
    return view().find_last_of(set, pos);
  }
  bool starts_with(view_type text) const noexcept { return view().starts_with(text); }
  bool starts_with(CharT c) const noexcept { return view().starts_with(c); }
  bool ends_with(view_type text) const noexcept { return view().ends_with(text); }
  bool ends_with(CharT c) const noexcept { return view().ends_with(c); }
  int compare(view_type other) const noexcept { return view().compare(other); }

  friend bool operator==(const basic_ncstring& a, const basic_ncstring& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const basic_ncstring& a, view_type b) noexcept { return a.view() == b; }
  friend bool operator==(const basic_ncstring& a, const CharT* b) noexcept { return a.view() == view_type(b); }
  // Orders by code unit value, without regard to locale or case folding.
  friend std::strong_ordering operator<=>(const basic_ncstring& a, const basic_ncstring& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const basic_ncstring& a, view_type b) noexcept {
    return a.view() <=> b;
  }

  friend basic_ncstring operator+(const basic_ncstring& a, view_type b) {
    basic_ncstring r;
    r.reserve(a.size() + b.size());
    r.append(a.view()).append(b);
    return r;
  }
  // Appends to the left operand's own buffer, so a chain such as a + b + c extends one temporary
  // instead of allocating a string at each step.
  friend basic_ncstring operator+(basic_ncstring&& a, view_type b) {
    a.append(b);
    return std::move(a);
  }
  friend basic_ncstring operator+(const basic_ncstring& a, const basic_ncstring& b) { return a + b.view(); }
  friend basic_ncstring operator+(basic_ncstring&& a, const basic_ncstring& b) { return std::move(a) + b.view(); }
  friend basic_ncstring operator+(const basic_ncstring& a, const CharT* b) { return a + view_type(b); }
  friend basic_ncstring operator+(basic_ncstring&& a, const CharT* b) { return std::move(a) + view_type(b); }
  friend basic_ncstring operator+(const basic_ncstring& a, CharT b) { return a + view_type(&b, 1); }
  friend basic_ncstring operator+(basic_ncstring&& a, CharT b) { return std::move(a) + view_type(&b, 1); }
  friend basic_ncstring operator+(view_type a, const basic_ncstring& b) {
    basic_ncstring r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b.view());
    return r;
  }
  friend basic_ncstring operator+(const CharT* a, const basic_ncstring& b) { return view_type(a) + b; }

 private:
  static const CharT* EmptyText() noexcept {
    // One terminator shared by strings without a buffer: data() is never null, and an empty string
    // costs no allocation.
    static const CharT empty[1] = {};
    return empty;
  }

  void Grow(size_type extra) {
    // Compared by subtraction because m_size + extra could wrap; m_size never exceeds MaxSize().
    KESTO_ENSURE(extra <= MaxSize() - m_size);
    const size_type needed = m_size + extra;
    if (needed <= m_capacity) return;
    // Doubling keeps repeated appends cheap: with capacity 8 and 20 characters needed it goes to
    // 16 and then 32. Close to the limit the exact need is taken instead of overshooting.
    size_type capacity = m_capacity < 8 ? 8 : m_capacity;
    while (capacity < needed) capacity = capacity > MaxSize() / 2 ? needed : capacity * 2;
    Reallocate(capacity);
  }

  // Small enough that (capacity + 1) * sizeof(CharT) cannot overflow: with 64-bit sizes and 2-byte
  // characters the limit is 2^62 - 2, and the largest buffer 2^63 - 2 bytes.
  static constexpr size_type MaxSize() noexcept { return (static_cast<size_type>(-1) / sizeof(CharT)) / 2 - 1; }

  void Reallocate(size_type capacity) {
    KESTO_ENSURE(capacity <= MaxSize());
    // Allocated before the old buffer is touched, so the string is unchanged if this throws.
    CharT* fresh = static_cast<CharT*>(::operator new((capacity + 1) * sizeof(CharT)));
    if (m_size) std::memcpy(fresh, m_data, m_size * sizeof(CharT));
    fresh[m_size] = CharT();
    // Must follow the copy and precede the new capacity, because Free computes the wipe length
    // from the old m_capacity.
    Free();
    m_data = fresh;
    m_capacity = capacity;
  }

  void Free() noexcept {
    if (m_data) {
      // Covers the whole allocation, terminator included, not just the m_size characters in use.
      WipeMemory(m_data, (m_capacity + 1) * sizeof(CharT));
      ::operator delete(m_data);
      m_data = nullptr;
    }
  }

  // Free leaves size and capacity alone, as Reallocate still needs the size; here they are reset
  // so that the object is a valid empty string again.
  void Release() noexcept {
    Free();
    m_size = 0;
    m_capacity = 0;
  }

  CharT* m_data = nullptr;
  size_type m_size = 0;
  size_type m_capacity = 0;
};

// Wide (UTF-16) text, the installer's text everywhere.
using ncstring = basic_ncstring<char16_t>;
// Narrow text in a Windows code page (conversions, what() of exceptions).
using ncnstring = basic_ncstring<char>;

}  // namespace kesto

// Hashes the characters only, in keeping with operator==: equal texts hash alike whatever their
// capacity, and the same as a standard view of that text.
template <class CharT>
struct std::hash<kesto::basic_ncstring<CharT>> {
  std::size_t operator()(const kesto::basic_ncstring<CharT>& s) const noexcept {
    return std::hash<std::basic_string_view<CharT>>()(s.view());
  }
};
