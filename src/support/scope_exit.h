#pragma once

#include <utility>

namespace kesto {

// Runs the function when the scope ends, normally or by exception. The function must not throw.
template <class Function>
class ScopeExit {
 public:
  explicit ScopeExit(Function function) noexcept : m_function(std::move(function)) {}
  ~ScopeExit() { m_function(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Function m_function;
};

}  // namespace kesto
