// tavrin-pdv-cli COMMAND [JSON-ARGS | -]: runs one command of the host's table against the same store
// (same key step, same data directory), without a window. With "-" the JSON arguments are read from
// standard input (a document of several MB does not fit in one command-line argument). Result JSON on
// stdout and exit 0; the message alone on stderr and exit 1; a start-up failure on stderr and exit 2.
#include <exception>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "host/command_table.hpp"
#include "host/store_start.hpp"
#include "host/system_config.hpp"
#include "store/schema.hpp"

namespace {

constexpr const char* kUsage =
    "uso: tavrin-pdv-cli COMANDO ['{argumentos JSON}' | -]\n"
    "     tavrin-pdv-cli --help | --version\n"
    "  executa um comando do TAVRIN PDV no mesmo banco local criptografado, sem janela\n"
    "  com -, os argumentos JSON são lidos da entrada padrão\n"
    "  saída: o resultado JSON e status 0; uma recusa: a mensagem em stderr e status 1;\n"
    "  banco ou configuração do sistema que não abrem: status 2\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << host::kProductName << " " << host::kVersion << "\n";
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  json args = json::object();
  if (argc == 3) {
    std::string text = argv[2];
    if (text == "-") {
      std::ostringstream in;
      in << std::cin.rdbuf();
      if (std::cin.bad()) {
        std::cerr << "não foi possível ler os argumentos JSON da entrada padrão\n";
        return 1;
      }
      text = std::move(in).str();
    }
    auto parsed = host::parse_arguments(text, command);
    if (!parsed) {
      std::cerr << parsed.error() << "\n";
      return 1;
    }
    args = std::move(*parsed);
  }
  auto table = host::build_command_table();
  if (!table.find(command)) {
    std::cerr << host::unknown_command_message(command) << "\n";
    return 1;
  }

  // The machine's ERP address applies to a store this command creates, as it does for the window.
  auto config = host::load_system_config();
  if (!config) {
    std::cerr << config.error() << "\n";
    return 2;
  }
  for (const auto& warning : config->warnings) std::cerr << warning << "\n";
  if (config->erp_origin) schema::set_default_erp_origin(*config->erp_origin);

  auto credentials = platform::make_secret_service_store();
  auto db = host::open_local_store(*credentials);
  if (!db) {
    std::cerr << db.error() << "\n";
    return 2;
  }
  host::AppState state(std::move(*db));
  Result<json> result = fail("");
  try {
    result = table.run(state, command, args);
  } catch (const std::exception& e) {
    result = fail(e.what());
  }
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  auto text = host::serialize_result(*result, command);
  if (!text) {
    std::cerr << text.error() << "\n";
    return 1;
  }
  std::cout << *text << "\n";
  return 0;
}
