/*
 * Builds the single command table by passing it through each area's registration function in turn,
 * then returns it by value.
 */
#include "host/command_table.hpp"

namespace tavrin::host {

CommandTable build_command_table() {
  CommandTable table;
  register_outbox_commands(table);
  register_window_commands(table);
  register_printing_commands(table);
  register_tef_commands(table);
  register_payer_commands(table);
  register_sale_payment_commands(table);
  register_terminal_commands(table);
  register_device_commands(table);
  return table;
}

}  // namespace tavrin::host
