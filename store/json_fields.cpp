/*
 * Turns JSON members into typed C++ values and words the failures. The public readers of
 * JsonFields go through find, which reports a missing required member, and the scalar ones then
 * through json_value_as, where JsonKind decides whether the type fits. Failures do not interrupt
 * the reading: a placeholder comes back and the first reason is kept, so callers read all their
 * fields and then check ok() before using them. The two depth functions stand apart and serve to
 * limit nesting.
 */
#include "store/json_fields.hpp"

#include <algorithm>

namespace tavrin {
namespace {

// The accepted JSON values and the pt-BR name of each C++ type a member is read as.
template <class T>
struct JsonKind;
// The primary template has no definition, so reading a member as a type without a specialisation
// does not compile.
template <>
struct JsonKind<std::string> {
  static constexpr const char* name = "texto";
  static bool accepts(const json& v) { return v.is_string(); }
};
template <>
struct JsonKind<std::int64_t> {
  static constexpr const char* name = "inteiro";
  static bool accepts(const json& v) {
    // The parser stores non-negative integers as unsigned and negative ones as signed: -5 is
    // accepted here, while 5 goes to the next line, which refuses values above INT64_MAX that the
    // conversion could not represent.
    if (v.is_number_integer() && !v.is_number_unsigned()) return true;
    return v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  }
};
template <>
struct JsonKind<bool> {
  static constexpr const char* name = "booleano";
  static bool accepts(const json& v) { return v.is_boolean(); }
};
template <>
struct JsonKind<double> {
  static constexpr const char* name = "número";
  // Integers are accepted too, so 3 reads as 3.0.
  static bool accepts(const json& v) { return v.is_number(); }
};

std::string mistyped(const json& v, const std::string& expected) {
  return "tipo inválido: " + json_type_name(v) + ", esperado " + expected;
}

}  // namespace

// Counts brackets without checking that they pair up or that the text is valid JSON. For
// {"a":[1,"]"]} the brace gives 1 and the list 2; the bracket inside the string is skipped, so the
// result is 2.
std::size_t json_text_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash shields exactly one following character, so \" does not end the string but the
      // last quote of "\\" does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::size_t json_depth(const json& value) {
  std::size_t deepest = 0;
  // Each entry carries the number of containers around it, so the order of visits does not matter.
  // For [[1]] the outer list enters with 0 and gives 1, the inner one enters with 1 and gives 2,
  // and the number is skipped.
  std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::string json_type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "nulo";
    case json::value_t::boolean: return "booleano";
    case json::value_t::string: return "texto";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "inteiro";
    case json::value_t::number_float: return "número decimal";
    case json::value_t::array: return "lista";
    case json::value_t::object: return "objeto";
    default: return "valor inválido";
  }
}

template <class T>
Result<T> json_value_as(const json& v, bool nullable) {
  // `nullable` only changes the wording; null itself is refused here, so callers that allow it
  // must test for it first, as optional() does.
  if (!JsonKind<T>::accepts(v)) return fail(mistyped(v, std::string(JsonKind<T>::name) + (nullable ? " ou nulo" : "")));
  return v.get<T>();
}
// The template's body is visible only in this source, so other sources can link to these four
// types alone. A further type needs a JsonKind specialisation and a line here.
template Result<std::string> json_value_as<std::string>(const json&, bool);
template Result<std::int64_t> json_value_as<std::int64_t>(const json&, bool);
template Result<bool> json_value_as<bool>(const json&, bool);
template Result<double> json_value_as<double>(const json&, bool);

Result<void> expect_json_object(const json& v) {
  if (!v.is_object()) return fail(mistyped(v, "um objeto"));
  return {};
}

// When the value is not an object, each member counts as absent: required reads fail and optional
// ones come back empty. A member holding null is found, and the caller decides what null means.
const json* JsonFields::find(const char* key, bool required) {
  if (obj_.is_object()) {
    auto it = obj_.find(key);
    if (it != obj_.end()) return &*it;
  }
  if (required) set_error(std::string("campo `") + key + "` ausente");
  return nullptr;
}

template <class T>
T JsonFields::required(const char* key) {
  const json* v = find(key, true);
  // The value returned on failure (0, false or empty text) looks like a real one; only ok() tells
  // them apart.
  if (!v) return T{};
  auto value = json_value_as<T>(*v);
  if (!value) {
    set_error(std::string("campo `") + key + "`: " + value.error());
    return T{};
  }
  return std::move(*value);
}

template <class T>
std::optional<T> JsonFields::optional(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto value = json_value_as<T>(*v, /*nullable=*/true);
  if (!value) {
    set_error(std::string("campo `") + key + "`: " + value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

std::string JsonFields::text(const char* key) { return required<std::string>(key); }
std::optional<std::string> JsonFields::optional_text(const char* key) { return optional<std::string>(key); }
std::int64_t JsonFields::integer(const char* key) { return required<std::int64_t>(key); }
std::optional<std::int64_t> JsonFields::optional_integer(const char* key) { return optional<std::int64_t>(key); }
bool JsonFields::boolean(const char* key) { return required<bool>(key); }
std::optional<bool> JsonFields::optional_boolean(const char* key) { return optional<bool>(key); }
double JsonFields::number(const char* key) { return required<double>(key); }
std::optional<double> JsonFields::optional_number(const char* key) { return optional<double>(key); }

const json* JsonFields::optional_object(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) {
    set_error(std::string("campo `") + key + "`: " + mistyped(*v, "objeto ou nulo"));
    return nullptr;
  }
  return v;
}

std::vector<std::string> JsonFields::optional_texts(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return {};
  if (!v->is_array()) {
    set_error(std::string("campo `") + key + "`: " + mistyped(*v, "lista de textos ou nulo"));
    return {};
  }
  std::vector<std::string> texts;
  for (const auto& item : *v) {
    auto text = json_value_as<std::string>(item);
    if (!text) {
      // Each earlier item added one text, so the size is the zero-based index of the bad item:
      // ["a","b",3] reports item 2. The texts read so far are discarded.
      set_error(std::string("campo `") + key + "`: item " + std::to_string(texts.size()) + ": " + text.error());
      return {};
    }
    texts.push_back(std::move(*text));
  }
  return texts;
}

json JsonFields::any(const char* key) {
  const json* v = find(key, true);
  // Null is returned both for a member holding null and for an absent one; only the absent one
  // sets the error.
  return v ? *v : json(nullptr);
}

}  // namespace tavrin
