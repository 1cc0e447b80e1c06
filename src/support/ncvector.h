#pragma once

// ncvector: a vector of owned objects, each on the heap and destroyed with the vector (in reverse
// order of insertion). Indexing out of range is an ensure failure.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "support/ensure.h"
#include "support/no_copy.h"

namespace kesto {

template <class T>
class ncvector : NoCopy {
 public:
  ncvector() = default;
  // Written out: a defaulted one would be deleted, as NoCopy has no move constructor.
  ncvector(ncvector&& other) noexcept : NoCopy(), m_items(std::move(other.m_items)) {}
  ncvector& operator=(ncvector&& other) noexcept {
    if (this != &other) {
      clear();
      m_items = std::move(other.m_items);
    }
    return *this;
  }
  ~ncvector() { clear(); }

  std::size_t size() const noexcept { return m_items.size(); }
  bool empty() const noexcept { return m_items.empty(); }

  T& operator[](std::size_t i) {
    KESTO_ENSURE(i < m_items.size());
    return *m_items[i];
  }
  const T& operator[](std::size_t i) const {
    KESTO_ENSURE(i < m_items.size());
    return *m_items[i];
  }
  T& back() {
    KESTO_ENSURE(!m_items.empty());
    return *m_items.back();
  }

  T& push_back(std::unique_ptr<T> item) {
    KESTO_ENSURE(item != nullptr);
    m_items.push_back(std::move(item));
    return *m_items.back();
  }
  template <class U = T, class... Args>
  U& emplace_back(Args&&... args) {
    auto item = std::make_unique<U>(std::forward<Args>(args)...);
    U& ref = *item;
    m_items.push_back(std::move(item));
    return ref;
  }

  // Destroys the newest object first.
  void clear() noexcept {
    while (!m_items.empty()) m_items.pop_back();
  }

  template <class F>
  void ForEach(F&& f) {
    for (auto& item : m_items) f(*item);
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& item : m_items) f(*item);
  }

 private:
  std::vector<std::unique_ptr<T>> m_items;
};

}  // namespace kesto
