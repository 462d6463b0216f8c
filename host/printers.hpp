#pragma once
// The operating system's print queues through the CUPS tools: listing with `lpstat` (always run
// with LC_ALL=C, whose "printer …" lines this parser reads) and plain-text printing with `lp`.
// Nothing here takes the store lock.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/text.hpp"
#include "platform/process_runner.hpp"

namespace tavrin::host {

inline constexpr const char* kSelectInstalledPrinter = "Selecione uma impressora instalada";
inline constexpr const char* kPrinterPipeUnavailable = "Canal da impressora indisponível";
inline constexpr const char* kSystemPrintFailed = "O sistema não conseguiu imprimir o documento";
inline constexpr const char* kPrinterReady = "Disponível";

struct SystemPrinterDetails {
  std::string name;
  bool is_default = false;
  bool offline = false;
  std::string status = kPrinterReady;
  std::optional<std::string> driver_name, port_name;
};

nlohmann::ordered_json to_json(const SystemPrinterDetails& p);

// "-d" output: the text between the first ":" and the next ":" (or the end), trimmed.
std::optional<std::string> parse_default_destination(std::string_view lpstat_d_output);

// "-p" output: one record per "printer NAME …" line, in order. On Linux a disabled queue is
// offline with status "Pausada" (and the scheduler's reason when it gives one), a printing queue
// reads "Imprimindo"; a ready queue reads "Disponível".
std::vector<SystemPrinterDetails> parse_printer_list(std::string_view lpstat_p_output,
                                                     const std::optional<std::string>& default_name);

Result<std::vector<SystemPrinterDetails>> list_system_printer_details();

// A plain-text job as printable text only: line feeds kept (they end the job's lines), every other
// C0 control (carriage return, escape, tab…), DEL and the C1 controls removed. On a raw queue those
// bytes are printer commands (drawer kick, cut, reset) or overwrite a printed line.
std::string printable_job(std::string_view content);

// `lp -d NAME` with printable_job(`content`) on its standard input. `width_mm` is accepted and not
// used: the queue's own settings decide the layout.
Result<void> print_system_document(const std::string& printer_name, const std::string& content, long width_mm);

// The operator's message for each way an `lp` run can fail; nullptr answers the system's own text.
struct LpMessages {
  const char* pipe;     // no pipe for lp's standard input
  const char* start;    // lp could not be started
  const char* wait;     // lp's end could not be awaited
  const char* send;     // the document could not be written to lp
  const char* refused;  // lp exited with a non-zero status, also when it stopped reading the document
};

// Success when lp read the whole document and exited with status 0; else the matching message.
Result<void> lp_outcome(const platform::ProcessResult& run, const LpMessages& messages);

// UTF-8 decoding with invalid bytes replaced by U+FFFD (base/text).
using ::tavrin::utf8_lossy;
using ::tavrin::valid_utf8;
std::string trim_ascii_whitespace(std::string_view text);

}  // namespace tavrin::host
