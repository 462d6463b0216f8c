// erp-sim: the local stand-in for the central ERP. Listens on the loopback only (127.0.0.1 and ::1).
//   erp-sim [--port N] [--catalogue-size N] [--data FILE] [--login EMAIL=PASSWORD]... [--manager-pin ID=PIN]...
#include <cstdio>
#include <fstream>
#include <string>

#include "server.hpp"
#include "sim-common/loopback_serve.hpp"

#ifndef ERP_SIM_DATA_FILE
// Used when the build defines no path. It is relative, so it is looked up from the working
// directory.
#define ERP_SIM_DATA_FILE "demo-data.json"
#endif

namespace {

// Returns the exit status so that main can end with "return usage(...)": 2 for command-line errors
// and for --help, while data file and start-up failures return 1.
int usage(const char* msg) {
  std::fprintf(stderr,
               "%s\nUso: erp-sim [--port N] [--catalogue-size N] [--data ARQUIVO] [--login EMAIL=SENHA]... "
               "[--manager-pin ID=PIN]...\n",
               msg);
  return 2;
}

// stol stops at the first character it cannot use, so comparing used with the length rejects
// "12x". Text that is not a number, or too large for long, throws and becomes false. out is
// written only on success.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 3001;
  erpsim::Options options;
  std::string dataPath = ERP_SIM_DATA_FILE;
  std::vector<std::pair<std::string, std::string>> logins, pins;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option. It returns false when the option is last.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    // Splits at the first '=', so the value may contain more of them: "a=b=c" gives "a" and "b=c".
    // An empty key is refused, an empty value is accepted.
    auto split = [](const std::string& text, std::pair<std::string, std::string>& kv) {
      const auto eq = text.find('=');
      if (eq == std::string::npos || eq == 0) return false;
      kv = {text.substr(0, eq), text.substr(eq + 1)};
      return true;
    };
    std::pair<std::string, std::string> kv;
    if (arg == "--port") {
      if (!value(v) || !simcommon::parsePort(v, port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--catalogue-size") {
      if (!value(v) || !parseInt(v, 1, 2000000, options.catalogueSize)) return usage("--catalogue-size exige um número de 1 a 2000000");
    } else if (arg == "--data") {
      if (!value(dataPath)) return usage("--data exige um arquivo");
    } else if (arg == "--login") {
      if (!value(v) || !split(v, kv)) return usage("--login exige EMAIL=SENHA");
      // Collected now and applied after loading, because --data may come later on the command
      // line.
      logins.push_back(kv);
    } else if (arg == "--manager-pin") {
      if (!value(v) || !split(v, kv)) return usage("--manager-pin exige ID=PIN");
      pins.push_back(kv);
    } else if (arg == "--help" || arg == "-h") {
      return usage("ERP local do TAVRIN PDV");
    } else {
      return usage(("Opção desconhecida: " + arg).c_str());
    }
  }

  std::ifstream in(dataPath);
  if (!in) {
    std::fprintf(stderr, "Arquivo de dados não encontrado: %s\n", dataPath.c_str());
    return 1;
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches together with JSON that is not an object.
  erpsim::json data = erpsim::json::parse(in, nullptr, false);
  if (data.is_discarded() || !data.is_object()) {
    std::fprintf(stderr, "Arquivo de dados inválido (JSON): %s\n", dataPath.c_str());
    return 1;
  }
  // Changes only the copy in memory, never the file, and must happen before the data is moved into
  // the Sim. If an email is given twice, the last password wins.
  for (const auto& [email, password] : logins) {
    bool found = false;
    for (auto& u : data["users"])
      if (u.value("email", std::string()) == email) {
        u["password"] = password;
        found = true;
      }
    if (!found) return usage(("--login: usuário não existe no arquivo de dados: " + email).c_str());
  }
  for (const auto& [id, pin] : pins) {
    bool found = false;
    for (auto& a : data["discountApprovers"])
      if (a.value("id", std::string()) == id) {
        a["pin"] = pin;
        found = true;
      }
    if (!found) return usage(("--manager-pin: gestor não existe no arquivo de dados: " + id).c_str());
  }

  try {
    // The data is moved, so it must not be used after this. Both callbacks below hold sim by
    // reference, so it has to live until serveOnLoopback returns.
    erpsim::Sim sim(std::move(data), options);
    return simcommon::serveOnLoopback(
        port, [&sim](httplib::Server& server) { erpsim::registerRoutes(server, sim); },
        [&] {
          std::printf("ERP local (erp-sim) em http://127.0.0.1:%d/api  (dados: %s)\n", port, dataPath.c_str());
          for (const std::string& line : sim.startupSummary()) std::printf("%s\n", line.c_str());
          std::printf("Controles de teste: http://127.0.0.1:%d/__sim/ (veja erp-sim/README.md)\n", port);
        });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erp-sim: %s\n", e.what());
    return 1;
  }
}
