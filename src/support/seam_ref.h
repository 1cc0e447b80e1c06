#pragma once

// SeamRef<T>: how a scoped object (a call object, a guard, a holder living in one block) keeps the
// seam it was given. It binds only to an object that outlives the expression that names it: a
// temporary seam (a fake or a lambda's object built in the constructor call) is a compile error,
// because the object would call it after it is gone. Objects that outlive their creator's scope
// own their seams instead (std::shared_ptr; ProcessWideSeam below for the system's own).

#include <memory>
#include <type_traits>

namespace kesto {

template <class T>
class SeamRef {
 public:
  SeamRef(const T& seam) noexcept : m_seam(&seam) {}  // NOLINT(google-explicit-constructor)
  SeamRef(const T&& seam) = delete;                    // a temporary would dangle

  const T& Get() const noexcept { return *m_seam; }
  operator const T&() const noexcept { return *m_seam; }  // NOLINT(google-explicit-constructor)
  const T* operator->() const noexcept { return m_seam; }

 private:
  const T* m_seam;
};

// A process-wide seam (a System() object) handed to an object that owns its seams: the pointer
// shares no ownership, since the seam lives as long as the process.
template <class T>
std::shared_ptr<const T> ProcessWideSeam(const T& seam) noexcept {
  return std::shared_ptr<const T>(std::shared_ptr<const T>(), &seam);
}

}  // namespace kesto
