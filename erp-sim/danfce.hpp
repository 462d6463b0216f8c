// DANFC-e (the printed form of an authorised NFC-e) for 80 mm paper, drawn with cairo: a PDF
// 80 mm wide and a PNG raster of the same layout 640 pixels wide, with the consultation QR code.
#pragma once

#include <string>
#include <vector>

namespace erpsim {

struct DanfceItem {
  std::string code, description, quantity, unit, unitPrice, total;
};

struct DanfcePayment {
  std::string label, amount;
};

struct DanfceData {
  std::string issuerName, issuerDocument, issuerAddress, issuerStateRegistration;
  std::vector<DanfceItem> items;
  std::string subtotal, discounts, total, change;
  std::vector<DanfcePayment> payments;
  std::string consumer;  // "CONSUMIDOR NÃO IDENTIFICADO" or name and document
  std::string number, series, issuedAt, accessKey, protocol, authorizedAt, qrCodeText;
  bool homologation = true;
};

struct DanfceImage {
  std::string pdf;  // bytes, starts with "%PDF-"
  std::string png;  // bytes, 640 pixels wide
  int width = 0;
  int height = 0;
};

// Throws std::runtime_error when cairo or the QR encoder fail.
DanfceImage renderDanfce(const DanfceData& data);

// "1234 5678 …": the access key in groups of four digits.
std::string groupedAccessKey(const std::string& key);

}  // namespace erpsim
