// Printing commands: listing the system's print queues and printing to them. None takes the store
// lock; each runs the CUPS tools as child processes and waits for them, on the printing pool of its
// own (an `lp` that never returns must not keep a store write from a worker).
#include "host/command_table.hpp"
#include "host/fiscal_print.hpp"
#include "host/printers.hpp"

namespace tavrin::host {

void register_printing_commands(CommandTable& t) {
  t.add("list_system_printers", CommandKind::Printing, [](AppState&, Args&) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto printers, list_system_printer_details());
    json names = json::array();
    for (const auto& p : printers) names.push_back(p.name);
    return names;
  });

  t.add("list_system_printer_details", CommandKind::Printing, [](AppState&, Args&) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto printers, list_system_printer_details());
    json out = json::array();
    for (const auto& p : printers) out.push_back(to_json(p));
    return out;
  });

  t.add("print_system_document", CommandKind::Printing, [](AppState&, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto name, a.text("printerName"));
    TAVRIN_TRY_ASSIGN(auto content, a.text("content"));
    TAVRIN_TRY_ASSIGN(auto width, a.integer("widthMm", 0, 65535));
    TAVRIN_TRY(print_system_document(name, content, static_cast<long>(width)));
    return json(nullptr);
  });

  t.add("print_fiscal_document", CommandKind::Printing, [](AppState&, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto name, a.text("printerName"));
    TAVRIN_TRY_ASSIGN(auto pdf, a.text("pdfBase64"));
    TAVRIN_TRY_ASSIGN(auto png, a.text("pngBase64"));
    TAVRIN_TRY(print_fiscal_document(name, pdf, png));
    return json(nullptr);
  });
}

}  // namespace tavrin::host
