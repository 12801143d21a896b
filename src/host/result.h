#pragma once
// What an operation that can fail gives back: its value, or the reason it could not give one. The
// one way a function of the host basement and of the archive room says "this can fail, and why".
#include <optional>
#include <string>
#include <utility>

namespace keepsafe {

// Why an operation could not be done, in words ("No such file or directory").
struct Failure {
    std::string reason;
    int error = 0;  // the errno it came from, when a system call failed
};
// The reason of a failed system call, from its errno.
Failure SystemFailure(int error);

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}              // NOLINT: a value is a result
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: so is a failure

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& Value() { return *value_; }
    const T& Value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Empty when the operation was done.
    const std::string& Reason() const { return failure_.reason; }
    // The errno of a failed system call; 0 when the operation was done or failed otherwise.
    int Error() const { return failure_.error; }
    const Failure& Why() const { return failure_; }

  private:
    std::optional<T> value_;
    Failure failure_;
};

// The result of an operation that gives back nothing but that it was done.
struct Done {};
using Outcome = Result<Done>;
inline Outcome Succeeded() {
    return Done{};
}

}  // namespace keepsafe
