#include "host/command_table.hpp"

#include <stdexcept>

namespace tavrin::host {

void CommandTable::add(std::string name, CommandKind kind, Handler handler) {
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

Result<json> CommandTable::run(AppState& state, const std::string& name, const json& args) const {
  const Command* c = find(name);
  if (!c) return fail(unknown_command_message(name));
  static const json empty = json::object();
  const json& object = args.is_null() ? empty : args;
  if (!object.is_object()) return fail("os argumentos do comando `" + name + "` devem ser um objeto JSON");
  Args reader(object, name);
  return c->handler(state, reader);
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

}  // namespace tavrin::host
