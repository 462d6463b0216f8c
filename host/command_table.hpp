#pragma once
// The command table: one entry per command name (exact, case-sensitive), each with the kind of
// thread it runs on and a handler that extracts its arguments, then does its work. The desktop
// host and the CLI run the same table.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/app_state.hpp"
#include "host/args.hpp"

namespace tavrin::host {

enum class CommandKind {
  Store,       // takes the AppState lock for its whole store work; runs on the worker pool
  Unlocked,    // never takes the lock; runs on the worker pool
  Printing,    // never takes the lock; runs on the printing pool, so a stuck printer holds only its threads
  Blocking,    // never takes the lock; runs on the separate blocking pool (TEF relay)
  MainThread,  // runs on the window's thread (set_fullscreen)
};

using Handler = std::function<Result<json>(AppState&, Args&)>;

struct Command {
  std::string name;
  CommandKind kind;
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind, Handler handler);
  const Command* find(const std::string& name) const;
  // Runs a command synchronously on the calling thread; unknown names are refused.
  Result<json> run(AppState& state, const std::string& name, const json& args) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command> commands_;
};

std::string unknown_command_message(const std::string& name);

// Argument text nested deeper than this is refused before it is parsed: every command's values are
// then shallow enough to copy and serialise on any thread (documents the store keeps have their
// own, lower limit, kMaxDocumentDepth).
inline constexpr std::size_t kMaxArgumentDepth = 100;

// The argument object of `command` from its JSON text (null: an empty object), or
// the pt-BR reason it was refused.
Result<json> parse_arguments(std::string_view text, const std::string& command);

// A result as JSON text; text that is not valid UTF-8 is written with U+FFFD in its place. Never
// throws: a value that cannot be written comes back as a message.
Result<std::string> serialize_result(const json& result, const std::string& command);

// Every command of the product, registered area by area.
CommandTable build_command_table();

// Registration per area (each defined beside its handlers).
void register_outbox_commands(CommandTable& table);
void register_window_commands(CommandTable& table);
void register_printing_commands(CommandTable& table);
void register_tef_commands(CommandTable& table);
void register_payer_commands(CommandTable& table);
void register_sale_payment_commands(CommandTable& table);
void register_terminal_commands(CommandTable& table);
void register_device_commands(CommandTable& table);

}  // namespace tavrin::host
