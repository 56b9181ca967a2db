/*
 * Closes a held descriptor once as ownership moves between objects.
 */
#include "machine/host/descriptor.h"

#include <unistd.h>

#include <utility>

namespace machine {

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Moving onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Release() { return std::exchange(fd_, -1); }

}  // namespace machine
