// The place in the program of the call that a failing service was entered from: the failure
// report's address.
//
// Every public run-time and DOS service opens with
//     const machine::CallSite site(__builtin_return_address(0));
// The outermost guard records its caller's return address; services that it calls in turn
// find a guard active and keep the outer one, so the report names the program's own call,
// not a helper's. The address must be taken in the service itself, hence the argument.
#pragma once

namespace machine {

class CallSite {
 public:
  explicit CallSite(const void* return_address) : outermost_(current_ == nullptr) {
    if (outermost_) current_ = return_address;
  }
  ~CallSite() {
    if (outermost_) current_ = nullptr;
  }
  CallSite(const CallSite&) = delete;
  CallSite& operator=(const CallSite&) = delete;

  // The recorded return address; null outside every service.
  static const void* Current() { return current_; }

 private:
  static inline const void* current_ = nullptr;
  bool outermost_;
};

}  // namespace machine
