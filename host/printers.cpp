#include "host/printers.hpp"

#include "base/text.hpp"

namespace tavrin::host {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// LC_ALL=C keeps lpstat's lines in the form parsed here; under a Portuguese locale they read
// "impressora …" and every queue would vanish.
platform::ProcessSpec lpstat(const char* option) {
  platform::ProcessSpec spec;
  spec.program = "lpstat";
  spec.args = {option};
  spec.extra_env = {{"LC_ALL", "C"}};
  return spec;
}

}  // namespace

std::string trim_ascii_whitespace(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

nlohmann::ordered_json to_json(const SystemPrinterDetails& p) {
  auto nullable = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  return nlohmann::ordered_json{{"name", p.name},           {"isDefault", p.is_default},
                                {"offline", p.offline},     {"status", p.status},
                                {"driverName", nullable(p.driver_name)}, {"portName", nullable(p.port_name)}};
}

std::optional<std::string> parse_default_destination(std::string_view out) {
  const auto first = out.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto rest = out.substr(first + 1);
  const auto second = rest.find(':');
  if (second != std::string_view::npos) rest = rest.substr(0, second);
  return trim_ascii_whitespace(rest);
}

std::vector<SystemPrinterDetails> parse_printer_list(std::string_view out,
                                                     const std::optional<std::string>& default_name) {
  std::vector<SystemPrinterDetails> printers;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = out.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = last ? out.size() + 1 : end + 1;

    if (line.rfind("printer ", 0) != 0) {
      // A continuation line (indented) may carry the reason of the queue above it.
      if (!printers.empty() && printers.back().offline && !line.empty() && is_space(line[0])) {
        const std::string reason = trim_ascii_whitespace(line);
        if (!reason.empty() && reason != "reason unknown" && printers.back().status == "Pausada")
          printers.back().status = "Pausada: " + reason;
      }
      continue;
    }
    std::string_view rest = line.substr(8);
    size_t b = 0;
    while (b < rest.size() && is_space(rest[b])) ++b;
    size_t e = b;
    while (e < rest.size() && !is_space(rest[e])) ++e;
    if (b == e) continue;
    SystemPrinterDetails p;
    p.name = std::string(rest.substr(b, e - b));
    p.is_default = default_name && *default_name == p.name;
#if !defined(__APPLE__)
    const std::string_view state = rest.substr(e);
    if (state.find(" disabled since ") != std::string_view::npos || state.rfind(" disabled", 0) == 0) {
      p.offline = true;
      p.status = "Pausada";
    } else if (state.find(" now printing ") != std::string_view::npos) {
      p.status = "Imprimindo";
    }
#endif
    printers.push_back(std::move(p));
  }
  return printers;
}

Result<std::vector<SystemPrinterDetails>> list_system_printer_details() {
  const auto listing = platform::run_process(lpstat("-p"));
  if (!listing.ran()) return fail(listing.error);
  if (listing.exit_code != 0) {
    const std::string error = trim_ascii_whitespace(utf8_lossy(listing.err));
    // With no queue at all lpstat ends with status 1 and this line: that is an empty list, not a failure.
    if (error == "lpstat: No destinations added." && listing.out.empty()) return std::vector<SystemPrinterDetails>{};
    return fail(error);
  }

  std::optional<std::string> default_name;
  const auto dflt = platform::run_process(lpstat("-d"));
  if (dflt.succeeded() && valid_utf8(dflt.out)) default_name = parse_default_destination(dflt.out);

  return parse_printer_list(utf8_lossy(listing.out), default_name);
}

std::string printable_job(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    const auto byte = static_cast<unsigned char>(content[i]);
    if (byte == '\n') {
      out += '\n';
    } else if (byte < 0x20 || byte == 0x7F) {
      continue;
    } else if (byte == 0xC2 && i + 1 < content.size() && static_cast<unsigned char>(content[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(content[i + 1]) <= 0x9F) {
      ++i;  // U+0080 to U+009F in UTF-8: a C1 control
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

Result<void> print_system_document(const std::string& printer_name, const std::string& content, long /*width_mm*/) {
  if (trim_whitespace(printer_name).empty()) return fail(kSelectInstalledPrinter);
  platform::ProcessSpec spec;
  spec.program = "lp";
  spec.args = {"-d", printer_name};
  // The interface sends printable text already; whatever reaches this command is checked again,
  // so no control byte reaches a raw queue as a printer command.
  spec.input = printable_job(content);
  // lp's own lines go to the host's standard error, so the command line tool's standard output
  // carries only its JSON answer.
  spec.out = platform::Output::ToStderr;
  spec.err = platform::Output::Inherit;
  return lp_outcome(platform::run_process(spec), {.pipe = kPrinterPipeUnavailable,
                                                  .start = nullptr,
                                                  .wait = nullptr,
                                                  .send = nullptr,
                                                  .refused = kSystemPrintFailed});
}

Result<void> lp_outcome(const platform::ProcessResult& run, const LpMessages& messages) {
  auto message = [&](const char* fixed) { return fail(fixed ? std::string(fixed) : run.error); };
  using Step = platform::ProcessResult::Step;
  switch (run.failed) {
    case Step::None: break;
    case Step::Pipe: return message(messages.pipe);
    case Step::Start: return message(messages.start);
    case Step::Wait: return message(messages.wait);
    case Step::Input:
      // lp that refuses the queue exits before reading its input: report its refusal.
      if (run.input_closed_by_child && run.exit_code != 0) return message(messages.refused);
      return message(messages.send);
  }
  if (run.exit_code != 0) return message(messages.refused);
  return {};
}

}  // namespace tavrin::host
