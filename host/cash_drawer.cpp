/*
 * Builds the drawer's pulse bytes and pipes them to lp as one print job, after refusing a blank
 * printer name or an unsupported pin.
 */
#include "host/cash_drawer.hpp"

#include "base/text.hpp"
#include "host/printers.hpp"

namespace tavrin::host {

Result<std::string> drawer_pulse(int pin) {
  if (pin != 2 && pin != 5) return fail(kDrawerBadPin);
  const char m = pin == 2 ? 0 : 1;
  // The character list keeps all five bytes; built from a C string, pin 2 would stop at its zero
  // third byte (1B 70 00 19 FA).
  return std::string{'\x1B', 'p', m, static_cast<char>(25), static_cast<char>(250)};
}

Result<void> open_cash_drawer(const std::string& printer_name, int pin) {
  if (trim_whitespace(printer_name).empty()) return fail(kSelectInstalledPrinter);
  TAVRIN_TRY_ASSIGN(auto pulse, drawer_pulse(pin));
  platform::ProcessSpec spec;
  spec.program = "lp";
  // "-o raw": the queue's filters must not turn the pulse into a printed page.
  spec.args = {"-d", printer_name, "-o", "raw", "-t", "TAVRIN gaveta"};
  spec.input = std::move(pulse);
  // lp reports its job on standard output, which the command-line host reserves for the result
  // JSON.
  spec.out = platform::Output::ToStderr;
  spec.err = platform::Output::Inherit;
  return lp_outcome(platform::run_process(spec), {.pipe = kPrinterPipeUnavailable,
                                                  .start = nullptr,
                                                  .wait = nullptr,
                                                  .send = nullptr,
                                                  .refused = kDrawerRefused});
}

}  // namespace tavrin::host
