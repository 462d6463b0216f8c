#pragma once
// Typed reads of JSON members, shared by the command arguments and the stored records, with the
// pt-BR reasons both report: "campo `x` ausente", "campo `x`: tipo inválido: texto, esperado inteiro".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.hpp"

namespace tavrin {

// Documents the store keeps (event payloads, the offline snapshot) are nested at most this deep:
// real ones stay below 10 levels, the recursive copy and serialisation of such a value use a few KB
// of stack on any thread, and SQLite's json() (which reads payloads back, up to 1000 levels) always
// accepts them. Deeper documents are refused before anything is stored.
inline constexpr std::size_t kMaxDocumentDepth = 64;

// The deepest nesting of arrays and objects in JSON text, scanned without parsing (text inside
// strings does not count); a scalar is 0, "[]" is 1. Never recursive, whatever the input.
std::size_t json_text_depth(std::string_view text);
// The same for a parsed value, also without recursion.
std::size_t json_depth(const json& value);

// The pt-BR name of a JSON value's type ("texto", "inteiro" …).
std::string json_type_name(const json& v);

// `v` as T (std::string, std::int64_t, bool or double), or the reason "tipo inválido: <type of v>,
// esperado <name of T>", with " ou nulo" after the name when null would also have been accepted.
template <class T>
Result<T> json_value_as(const json& v, bool nullable = false);

// Nothing for an object, else "tipo inválido: <type of v>, esperado um objeto".
Result<void> expect_json_object(const json& v);

// Reads the members of one object in turn; the first failure is kept, with the member's key. The
// object must outlive the reader.
class JsonFields {
 public:
  explicit JsonFields(const json& object) : obj_(object) {}
  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);  // absent, null or a string
  std::int64_t integer(const char* key);
  std::optional<std::int64_t> optional_integer(const char* key);
  bool boolean(const char* key);
  std::optional<bool> optional_boolean(const char* key);
  double number(const char* key);
  std::optional<double> optional_number(const char* key);
  const json* optional_object(const char* key);  // absent or null: nullptr
  std::vector<std::string> optional_texts(const char* key);  // absent or null: empty; else an array of strings
  json any(const char* key);                     // present, any JSON value
  const json& object() const { return obj_; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void set_error(std::string e) {
    if (error_.empty()) error_ = std::move(e);
  }

 private:
  const json* find(const char* key, bool required);
  template <class T>
  T required(const char* key);
  template <class T>
  std::optional<T> optional(const char* key);
  const json& obj_;
  std::string error_;
};

}  // namespace tavrin
