#pragma once

// LazySingleton<T>: the one object of T, created on the first Get(). T derives from
// LazySingleton<T>; constructing a T any other way raises IncorrectInstantiation.
//
// By default the object is kept until the process ends (never destroyed: loaders of system
// libraries that other objects may still call while the process exits). With
// SingletonLifetime::kDestroyedAtExit it is destroyed when the process exits normally, in the
// place of a static object constructed at its first Get(): after every static object constructed
// later, before every one constructed earlier. A Get() after that creates a fresh object, which is
// then kept to the end.

#include <exception>
#include <mutex>
#include <thread>

namespace kesto {

enum class SingletonLifetime {
  kKeptToTheEnd,
  kDestroyedAtExit,
};

template <class T, SingletonLifetime kLifetime = SingletonLifetime::kKeptToTheEnd>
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
        if constexpr (kLifetime == SingletonLifetime::kDestroyedAtExit) {
          if (!ExitDestructionDone()) DestroyAtExit();
        }
      } else {
        delete created;  // a second object found at creation time is discarded
      }
    }
    return *Instance();
  }

  // The object, or null before the first Get() and once it was destroyed at exit. Never creates
  // one: for code that may run while the process exits.
  static T* Existing() noexcept {
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return Instance();
  }

  LazySingleton(const LazySingleton&) = delete;
  LazySingleton& operator=(const LazySingleton&) = delete;

 protected:
  LazySingleton() {
    if (Creator() != std::this_thread::get_id()) throw IncorrectInstantiation();
  }
  ~LazySingleton() = default;

 private:
  // Never destroyed: Existing() may be asked after every static object is gone.
  static std::recursive_mutex& Mutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
  }
  static std::thread::id& Creator() {
    static std::thread::id creator;
    return creator;
  }
  static T*& Instance() {
    static T* instance = nullptr;
    return instance;
  }
  static bool& ExitDestructionDone() {
    static bool done = false;
    return done;
  }
  // Entered once, at the first creation (a later creation does not pass here: its static is gone).
  static void DestroyAtExit() {
    struct Destroyer {
      ~Destroyer() {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        delete Instance();
        Instance() = nullptr;
        ExitDestructionDone() = true;
      }
    };
    static Destroyer destroyer;
  }
};

}  // namespace kesto
