#pragma once
// Reads a command's named arguments from its one JSON object. A missing or mistyped argument is
// refused with a message naming the key, the command and the reason, before the handler runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "store/json_fields.hpp"

namespace tavrin::host {

class Args {
 public:
  Args(const json& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> text(const char* key);
  Result<std::optional<std::string>> optional_text(const char* key);
  Result<std::int64_t> integer(const char* key, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
  Result<bool> boolean(const char* key);
  // A record: `read` fills T from the object's fields; the first field failure is reported.
  template <class T>
  Result<T> record(const char* key, const std::function<T(JsonFields&)>& read) {
    const json* v = lookup(key);
    if (!v) return refuse(key, "campo ausente");
    if (auto object = expect_json_object(*v); !object) return refuse(key, object.error());
    JsonFields fields(*v);
    T value = read(fields);
    if (!fields.ok()) return refuse(key, fields.error());
    return value;
  }

  Failure refuse(const char* key, const std::string& reason) const;

 private:
  const json* lookup(const char* key) const;
  template <class T>
  Result<T> required(const char* key) const;
  const json& args_;
  std::string command_;
};

}  // namespace tavrin::host
