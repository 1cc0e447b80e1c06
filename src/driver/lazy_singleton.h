#pragma once

// LazySingleton<T>: the one object of T, created on the first Get() and kept until the process
// ends. T derives from LazySingleton<T>; constructing a T any other way raises
// IncorrectInstantiation.

#include <exception>
#include <mutex>
#include <thread>

namespace kesto {

template <class T>
class LazySingleton {
 public:
  class IncorrectInstantiation : public std::exception {
   public:
    const char* what() const noexcept override {
      return "LazySingleton can only be instantiated indirectly through LazySingleton::Get()";
    }
  };

  static T& Get() {
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    Creator() = std::this_thread::get_id();
    struct ClearCreator {
      ~ClearCreator() { Creator() = std::thread::id(); }
    } clear;
    if (Instance() == nullptr) {
      T* created = new T();
      if (Instance() == nullptr) {
        Instance() = created;
      } else {
        delete created;  // a second object found at creation time is discarded
      }
    }
    return *Instance();
  }

  LazySingleton(const LazySingleton&) = delete;
  LazySingleton& operator=(const LazySingleton&) = delete;

 protected:
  LazySingleton() {
    if (Creator() != std::this_thread::get_id()) throw IncorrectInstantiation();
  }
  ~LazySingleton() = default;

 private:
  static std::recursive_mutex& Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
  }
  static std::thread::id& Creator() {
    static std::thread::id creator;
    return creator;
  }
  static T*& Instance() {
    static T* instance = nullptr;
    return instance;
  }
};

}  // namespace kesto
