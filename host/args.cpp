#include "host/args.hpp"

namespace tavrin::host {

namespace {
bool is_int64(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
}
}  // namespace

const json* Fields::find(const char* key, bool required) {
  if (obj_.is_object()) {
    auto it = obj_.find(key);
    if (it != obj_.end()) return &*it;
  }
  if (required) set_error(std::string("campo `") + key + "` ausente");
  return nullptr;
}

std::string Fields::text(const char* key) {
  const json* v = find(key, true);
  if (!v) return {};
  if (!v->is_string()) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado texto");
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> Fields::optional_text(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado texto ou nulo");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::int64_t Fields::integer(const char* key) {
  const json* v = find(key, true);
  if (!v) return 0;
  if (!is_int64(*v)) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado inteiro");
    return 0;
  }
  return v->get<std::int64_t>();
}

std::optional<std::int64_t> Fields::optional_integer(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!is_int64(*v)) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado inteiro ou nulo");
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

bool Fields::boolean(const char* key) {
  const json* v = find(key, true);
  if (!v) return false;
  if (!v->is_boolean()) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado booleano");
    return false;
  }
  return v->get<bool>();
}

std::optional<bool> Fields::optional_boolean(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado booleano ou nulo");
    return std::nullopt;
  }
  return v->get<bool>();
}

json Fields::any(const char* key) {
  const json* v = find(key, true);
  return v ? *v : json(nullptr);
}

std::optional<double> Fields::optional_number(const char* key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) {
    set_error(std::string("campo `") + key + "`: tipo inválido: " + json_type_name(*v) + ", esperado número ou nulo");
    return std::nullopt;
  }
  return v->get<double>();
}

const json* Args::lookup(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Failure Args::refuse(const char* key, const std::string& reason) const {
  return fail("argumento `" + std::string(key) + "` inválido no comando `" + command_ + "`: " + reason);
}

Result<std::string> Args::text(const char* key) {
  const json* v = lookup(key);
  if (!v) return refuse(key, "campo ausente");
  if (!v->is_string()) return refuse(key, "tipo inválido: " + json_type_name(*v) + ", esperado texto");
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(const char* key) {
  const json* v = lookup(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return refuse(key, "tipo inválido: " + json_type_name(*v) + ", esperado texto ou nulo");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::int64_t> Args::integer(const char* key, std::int64_t min, std::int64_t max) {
  const json* v = lookup(key);
  if (!v) return refuse(key, "campo ausente");
  if (!is_int64(*v)) return refuse(key, "tipo inválido: " + json_type_name(*v) + ", esperado inteiro");
  auto n = v->get<std::int64_t>();
  if (n < min || n > max) {
    return refuse(key, "valor " + std::to_string(n) + " fora do intervalo " + std::to_string(min) + " a " +
                           (max == INT64_MAX ? std::string("∞") : std::to_string(max)));
  }
  return n;
}

Result<bool> Args::boolean(const char* key) {
  const json* v = lookup(key);
  if (!v) return refuse(key, "campo ausente");
  if (!v->is_boolean()) return refuse(key, "tipo inválido: " + json_type_name(*v) + ", esperado booleano");
  return v->get<bool>();
}

}  // namespace tavrin::host
