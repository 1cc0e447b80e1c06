#pragma once

// OperationWithRollback: an installation step that changes the system, remembers what it did, and
// undoes it when it is destroyed without having been committed. The run sequence keeps its
// operations as local objects in the order it performs them; when a step fails, the exception
// unwinds them in reverse order and each undoes its own change. With "-noRollback" nothing is
// undone.
//
// A derived class does its work in a method called right after construction and undoes it in its
// destructor when RollbackWanted() says so. A class that owns a nested operation commits it from
// its Commit override.

#include <cstdint>

#include "support/no_copy.h"

namespace kesto {

class OperationWithRollback : NoCopy {
 public:
  // Keeps what the operation did: the destructor then undoes nothing. An operation that owns
  // others commits them from its override.
  virtual void Commit() { m_committed = 1; }

  bool Committed() const noexcept { return m_committed != 0; }

 protected:
  OperationWithRollback() = default;
  ~OperationWithRollback() = default;

  // For the destructor: not committed, and "-noRollback" was not given.
  bool RollbackWanted() const;

 private:
  std::uint8_t m_committed = 0;
};

}  // namespace kesto
