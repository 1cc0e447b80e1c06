/*
 * Keeps its values in one block from operator new, with a size and a capacity. The calls that need
 * more room meet in Reallocate, which copies the contents to a new block and gives the old one to
 * Free, so growth makes earlier pointers and references into the buffer invalid. Copying goes
 * through assign and append; moving hands over the block and leaves the source empty. Elements
 * dropped by resize or clear are wiped at once, while the block stays for reuse.
 */
#pragma once

// datavect: a contiguous buffer of plain values (bytes, wide characters, numbers). Grows like a
// vector; every buffer it releases is zeroed first. Out-of-range use is an ensure failure.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "support/ensure.h"
#include "support/wipe.h"

namespace kesto {

template <class T>
class datavect {
  static_assert(std::is_trivially_copyable_v<T>, "datavect holds plain values only");

 public:
  using value_type = T;
  using size_type = std::size_t;

  datavect() noexcept = default;
  explicit datavect(size_type size) { resize(size); }
  datavect(const T* data, size_type size) { assign(data, size); }
  datavect(const datavect& other) { assign(other.data(), other.size()); }
  datavect(datavect&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)) {}
  ~datavect() { Free(); }

  datavect& operator=(const datavect& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  datavect& operator=(datavect&& other) noexcept {
    if (this != &other) {
      Free();
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
      m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
  }

  size_type size() const noexcept { return m_size; }
  size_type capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }
  T* data() noexcept { return m_data; }
  const T* data() const noexcept { return m_data; }
  T* begin() noexcept { return m_data; }
  T* end() noexcept { return m_data + m_size; }
  const T* begin() const noexcept { return m_data; }
  const T* end() const noexcept { return m_data + m_size; }

  T& operator[](size_type i) {
    KESTO_ENSURE(i < m_size);
    return m_data[i];
  }
  const T& operator[](size_type i) const {
    KESTO_ENSURE(i < m_size);
    return m_data[i];
  }

  void reserve(size_type capacity) {
    if (capacity > m_capacity) Reallocate(capacity);
  }

  // New elements are zero.
  void resize(size_type size) {
    if (size > m_capacity) Reallocate(size);
    if (size > m_size) {
      std::memset(static_cast<void*>(m_data + m_size), 0, (size - m_size) * sizeof(T));
    } else if (size < m_size) {
      WipeMemory(m_data + size, (m_size - size) * sizeof(T));
    }
    m_size = size;
  }

  void clear() noexcept {
    if (m_data) WipeMemory(m_data, m_size * sizeof(T));
    m_size = 0;
  }

  // Keeps the capacity. The old contents are zeroed before the copy, so data must not point into
  // them; the copy assignment skips itself for that reason.
  void assign(const T* data, size_type size) {
    clear();
    append(data, size);
  }

  void append(const T* data, size_type size) {
    if (size == 0) return;
    // Subtracting from the limit keeps the check itself from overflowing, since m_size never
    // exceeds MaxSize().
    KESTO_ENSURE(size <= MaxSize() - m_size);
    if (m_size + size > m_capacity) {
      // Doubles from at least 16 until the new size fits: capacity 16, size 10 and 30 more values
      // give 32, then 64. Above half the limit doubling could pass MaxSize(), so the exact size is
      // taken.
      size_type capacity = m_capacity < 16 ? 16 : m_capacity;
      while (capacity < m_size + size) capacity = capacity > MaxSize() / 2 ? m_size + size : capacity * 2;
      // The source may lie inside this buffer.
      datavect copy;
      if (m_data && data >= m_data && data < m_data + m_capacity) {
        copy.assign(data, size);
        data = copy.data();
      }
      Reallocate(capacity);
      std::memcpy(static_cast<void*>(m_data + m_size), data, size * sizeof(T));
    } else {
      std::memmove(static_cast<void*>(m_data + m_size), data, size * sizeof(T));
    }
    m_size += size;
  }

  void push_back(const T& value) {
    T copy = value;
    append(&copy, 1);
  }

 private:
  // The division by two keeps the sum of two sizes within size_type. With two-byte values and a
  // 64-bit size_type the limit is 2^62 - 1 elements.
  static constexpr size_type MaxSize() noexcept { return static_cast<size_type>(-1) / sizeof(T) / 2; }

  void Reallocate(size_type capacity) {
    KESTO_ENSURE(capacity <= MaxSize());
    // Allocates before anything is released, so a throwing operator new leaves the old contents in
    // place.
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
    const size_type size = m_size < capacity ? m_size : capacity;
    if (size) std::memcpy(static_cast<void*>(fresh), m_data, size * sizeof(T));
    Free();
    m_data = fresh;
    m_size = size;
    m_capacity = capacity;
  }

  void Free() noexcept {
    if (m_data) {
      // Covers the whole capacity, not only the elements in use.
      WipeMemory(m_data, m_capacity * sizeof(T));
      ::operator delete(m_data);
      m_data = nullptr;
    }
    m_size = 0;
    m_capacity = 0;
  }

  T* m_data = nullptr;
  size_type m_size = 0;
  size_type m_capacity = 0;
};

}  // namespace kesto
