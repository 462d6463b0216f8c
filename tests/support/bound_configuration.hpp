#pragma once
// The configuration of a terminal bound to a company, unit and terminal, as the
// save_terminal_configuration command takes it.
#include "store/terminal.hpp"

namespace tavrin::testing {

// A bound terminal with every key set to a non-default value.
inline json bound_configuration() {
  json c = to_json(default_configuration());
  c["apiBaseUrl"] = "https://erp.example.com.br/api";
  c["companyId"] = "company-1";
  c["companyName"] = "Mercado Azul";
  c["businessUnitId"] = "unit-1";
  c["businessUnitName"] = "Loja Centro";
  c["terminalId"] = "terminal-1";
  c["terminalName"] = "Caixa 01";
  c["touchMode"] = false;
  c["autoFullscreen"] = false;
  c["simulatorMode"] = false;
  c["updateChannel"] = "beta";
  c["printerMode"] = "SYSTEM";
  c["printerName"] = "termica-1";
  c["printerWidth"] = 58;
  c["autoPrintNonFiscal"] = false;
  c["autoPrintFiscal"] = false;
  c["printCopies"] = 3;
  c["openDrawerOnCash"] = false;
  c["tefMode"] = "PAYER";
  c["tefEndpoint"] = "http://127.0.0.1:6060";
  c["tefMerchantId"] = "merchant-9";
  c["tefToken"] = "token-a";
  c["tefTimeoutSeconds"] = 90;
  c["supervisorActions"] = json::array({"CANCEL_SALE", "WITHDRAWAL"});
  c["configuredAt"] = "2026-12-01T10:00:00.000Z";
  c["drawerMode"] = "PRINTER";
  c["drawerPin"] = 5;
  c["scaleMode"] = "SERIAL";
  c["scaleDevicePath"] = "/dev/ttyUSB0";
  c["scaleBaudRate"] = 4800;
  c["scaleLabelCodeLength"] = 5;
  c["scaleLabelValueKind"] = "WEIGHT";
  c["scaleLabelValueLength"] = 6;
  c["scaleLabelValueDecimals"] = 3;
  return c;
}

}  // namespace tavrin::testing
