#pragma once
// Result<T>: a value or one human-readable message string. Operations of every layer return it
// instead of throwing; exceptions are reserved for programming errors (they poison the store lock).
#include <string>
#include <utility>
#include <variant>

namespace tavrin {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f.message)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : error_(std::move(f.message)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

}  // namespace tavrin

// TAVRIN_TRY(expr): returns expr's failure from the calling function; its value, if any, is dropped.
#define TAVRIN_TRY(expr)                                   \
  do {                                                     \
    auto&& tavrin_try_result_ = (expr);                    \
    if (!tavrin_try_result_.ok())                          \
      return ::tavrin::fail(tavrin_try_result_.error());   \
  } while (0)

// TAVRIN_TRY_ASSIGN(lhs, expr): returns expr's failure, else moves its value into lhs
// (`TAVRIN_TRY_ASSIGN(auto rows, due_events(db, 10));` declares rows as the value itself;
// `auto&& x` refers to the value inside the result instead, leaving no moved-from copy behind).
#define TAVRIN_TRY_ASSIGN(lhs, expr) TAVRIN_TRY_ASSIGN_IMPL_(TAVRIN_TRY_CONCAT_(tavrin_try_assign_, __LINE__), lhs, expr)
#define TAVRIN_TRY_ASSIGN_IMPL_(result, lhs, expr)                 \
  auto result = (expr);                                            \
  if (!result.ok()) return ::tavrin::fail(result.error());         \
  lhs = std::move(result).value()
#define TAVRIN_TRY_CONCAT_(a, b) TAVRIN_TRY_CONCAT_INNER_(a, b)
#define TAVRIN_TRY_CONCAT_INNER_(a, b) a##b
