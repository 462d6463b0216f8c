#pragma once
// The cash drawer hung off the receipt printer: the drawer opens on the printer's pulse command
// (ESC p m t1 t2), sent as a raw job to the printer's queue. This is the only raw job the host
// sends; the page chooses the queue and the pin, never the bytes.
#include <string>

#include "base/result.hpp"

namespace tavrin::host {

inline constexpr const char* kDrawerRefused = "A impressora não aceitou o comando de abrir a gaveta";
inline constexpr const char* kDrawerBadPin = "Pino da gaveta inválido: use 2 ou 5";

// The pulse for the drawer on connector pin 2 (m = 0) or pin 5 (m = 1): on for 50 ms (t1 = 25,
// in 2 ms steps), then off for 500 ms (t2 = 250), the timings drawers are built for.
Result<std::string> drawer_pulse(int pin);

// `lp -d NAME -o raw` with the pulse on its standard input.
Result<void> open_cash_drawer(const std::string& printer_name, int pin);

}  // namespace tavrin::host
