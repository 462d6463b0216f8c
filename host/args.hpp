#pragma once
// Reads a command's named arguments from its one JSON object. A missing or mistyped argument is
// refused with a message naming the key, the command and the reason, before the handler runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "store/json_type_name.hpp"

namespace tavrin::host {

using tavrin::json_type_name;

// Field reader for record arguments: the first failure is kept with the field's key.
class Fields {
 public:
  explicit Fields(const json& object) : obj_(object) {}
  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);  // absent, null or a string
  std::int64_t integer(const char* key);
  std::optional<std::int64_t> optional_integer(const char* key);
  bool boolean(const char* key);
  std::optional<bool> optional_boolean(const char* key);
  json any(const char* key);                                  // present, any JSON value
  std::optional<double> optional_number(const char* key);
  const json& object() const { return obj_; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void set_error(std::string e) {
    if (error_.empty()) error_ = std::move(e);
  }

 private:
  const json* find(const char* key, bool required);
  const json& obj_;
  std::string error_;
};

class Args {
 public:
  Args(const json& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> text(const char* key);
  Result<std::optional<std::string>> optional_text(const char* key);
  Result<std::int64_t> integer(const char* key, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
  Result<bool> boolean(const char* key);
  // A record: `read` fills T from the object's fields; the first field failure is reported.
  template <class T>
  Result<T> record(const char* key, const std::function<T(Fields&)>& read) {
    const json* v = lookup(key);
    if (!v) return refuse(key, "campo ausente");
    if (!v->is_object()) return refuse(key, "tipo inválido: " + json_type_name(*v) + ", esperado um objeto");
    Fields fields(*v);
    T value = read(fields);
    if (!fields.ok()) return refuse(key, fields.error());
    return value;
  }

  Failure refuse(const char* key, const std::string& reason) const;

 private:
  const json* lookup(const char* key) const;
  const json& args_;
  std::string command_;
};

}  // namespace tavrin::host
