/*
 * Holds the named commands and takes a call from argument text to handler to result text. A caller
 * registers commands with add, turns text into an object with parse_arguments, passes it to run,
 * and serialises what comes back. Bad input and unknown names come back as failures; only a
 * duplicate registration throws here by design.
 */
#include "host/command_table.hpp"

#include <stdexcept>

#include "store/json_fields.hpp"

namespace tavrin::host {

void CommandTable::add(std::string name, CommandKind kind, Handler handler) {
  // Without this check emplace would silently keep the first handler and drop the second.
  if (commands_.count(name)) throw std::logic_error("command registered twice: " + name);
  Command c{name, kind, std::move(handler)};
  commands_.emplace(std::move(name), std::move(c));
}

const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::string unknown_command_message(const std::string& name) {
  return "comando `" + name + "` não encontrado";
}

Result<json> parse_arguments(std::string_view text, const std::string& command) {
  // Depth is measured on the raw text, so an over-nested document is refused before any tree is
  // built; exactly the limit passes.
  if (json_text_depth(text) > kMaxArgumentDepth)
    return fail("os argumentos do comando `" + command + "` têm mais de " + std::to_string(kMaxArgumentDepth) +
                " níveis de aninhamento");
  // With exceptions off, a syntax error yields a discarded value, tested next.
  json args = json::parse(text.begin(), text.end(), nullptr, false);
  if (args.is_discarded()) return fail("argumentos JSON inválidos para o comando `" + command + "`");
  // The text null counts as no arguments, while empty text has already failed as invalid JSON.
  if (args.is_null()) args = json::object();
  if (!args.is_object()) return fail("os argumentos do comando `" + command + "` devem ser um objeto JSON");
  return args;
}

Result<std::string> serialize_result(const json& result, const std::string& command) {
  try {
    // Invalid UTF-8 becomes the replacement character instead of throwing and losing the whole
    // answer.
    return result.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail("falha interna ao serializar a resposta do comando `" + command + "`: " + e.what());
  }
}

Result<json> CommandTable::run(AppState& state, const std::string& name, const json& args) const {
  const Command* c = find(name);
  if (!c) return fail(unknown_command_message(name));
  // Static because Args keeps a reference to the object it reads.
  static const json empty = json::object();
  const json& object = args.is_null() ? empty : args;
  if (!object.is_object()) return fail("os argumentos do comando `" + name + "` devem ser um objeto JSON");
  Args reader(object, name);
  // Exceptions from the handler pass through to the caller, which must catch them.
  return c->handler(state, reader);
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

}  // namespace tavrin::host
