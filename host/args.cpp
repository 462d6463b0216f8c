/*
 * The typed getters find their key through lookup and word failures through refuse, so a handler
 * gets either a checked value or a finished message.
 */
#include "host/args.hpp"

namespace tavrin::host {

const json* Args::lookup(const char* key) const {
  // A document that is not an object reads as having no keys, so a required argument is then
  // reported as absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Failure Args::refuse(const char* key, const std::string& reason) const {
  return fail("argumento `" + std::string(key) + "` inválido no comando `" + command_ + "`: " + reason);
}

template <class T>
Result<T> Args::required(const char* key) const {
  const json* v = lookup(key);
  if (!v) return refuse(key, "campo ausente");
  auto value = json_value_as<T>(*v);
  if (!value) return refuse(key, value.error());
  return value;
}

Result<std::string> Args::text(const char* key) { return required<std::string>(key); }

Result<std::optional<std::string>> Args::optional_text(const char* key) {
  const json* v = lookup(key);
  // A missing key and an explicit JSON null both succeed with an empty optional; a value of the
  // wrong type is still refused.
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto value = json_value_as<std::string>(*v, /*nullable=*/true);
  if (!value) return refuse(key, value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Args::integer(const char* key, std::int64_t min, std::int64_t max) {
  TAVRIN_TRY_ASSIGN(const auto n, required<std::int64_t>(key));
  // Both bounds are inclusive: with 1 to 10, 10 passes and 11 is refused.
  if (n < min || n > max) {
    return refuse(key, "valor " + std::to_string(n) + " fora do intervalo " + std::to_string(min) + " a " +
                           (max == INT64_MAX ? std::string("∞") : std::to_string(max)));
  }
  return n;
}

Result<bool> Args::boolean(const char* key) { return required<bool>(key); }

}  // namespace tavrin::host
