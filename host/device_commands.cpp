// Device commands: the cash drawer's pulse through the receipt printer and one reading of the serial
// scale. Neither takes the store lock; both run on the printing pool, so a printer or a port that
// never answers holds only those threads.
#include "host/cash_drawer.hpp"
#include "host/command_table.hpp"
#include "host/scale.hpp"

namespace tavrin::host {

void register_device_commands(CommandTable& t) {
  t.add("open_cash_drawer", CommandKind::Printing, [](AppState&, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto name, a.text("printerName"));
    TAVRIN_TRY_ASSIGN(auto pin, a.integer("pin", 2, 5));
    TAVRIN_TRY(open_cash_drawer(name, static_cast<int>(pin)));
    return json(nullptr);
  });

  t.add("read_scale_weight", CommandKind::Printing, [](AppState&, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto path, a.text("devicePath"));
    TAVRIN_TRY_ASSIGN(auto baud, a.integer("baudRate", 1, 4000000));
    TAVRIN_TRY_ASSIGN(auto grams, read_scale_grams(path, static_cast<long>(baud)));
    // Grams as an integer for exact arithmetic; the value in kilograms as the device contract reads it.
    return json{{"value", static_cast<double>(grams) / 1000.0}, {"unit", "kg"}, {"stable", true}, {"grams", grams}};
  });
}

}  // namespace tavrin::host
