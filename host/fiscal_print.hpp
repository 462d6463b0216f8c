#pragma once
// Fiscal receipt printing: the ERP's DANFC-e PDF goes to `lp` on an 80 mm page whose length comes
// from the raster image beside it. Every check runs before anything is started, and every failure
// is a fixed message that tells the operator not to issue the note again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavrin::host {

inline constexpr size_t kMaxPrinterNameBytes = 512;
inline constexpr size_t kMaxPdfBase64Chars = 3'145'728;
inline constexpr size_t kMaxPngBase64Chars = 12'582'912;

inline constexpr const char* kFiscalTooLarge = "Documento fiscal excede o limite de impressão";
inline constexpr const char* kFiscalPdfInvalid = "PDF fiscal inválido";
inline constexpr const char* kFiscalImageInvalid = "Imagem fiscal inválida";
inline constexpr const char* kFiscalFormatInvalid = "Formato do documento fiscal inválido";
inline constexpr const char* kFiscalDimensions = "Dimensões do DANFC-e incompatíveis com impressão de 80 mm";
inline constexpr const char* kFiscalServiceUnavailable = "Serviço de impressão indisponível";
inline constexpr const char* kFiscalPipeUnavailable = "Canal de impressão indisponível";
inline constexpr const char* kFiscalSendFailed = "Falha ao enviar o PDF fiscal à impressão";
inline constexpr const char* kFiscalWaitFailed = "Falha ao aguardar a fila fiscal";
inline constexpr const char* kFiscalQueueRefused =
    "A fila não aceitou o PDF fiscal. Confira o driver e o papel de 80 mm; não reemita a nota";

// A checked fiscal job: the PDF bytes and the page length in millimetres.
struct FiscalPrintJob {
  std::string pdf;
  std::uint32_t page_length_mm = 0;
};

// Steps 1 to 6 of the fiscal print: name, sizes, Base64 (standard alphabet, canonical padding),
// signatures, PNG dimensions, page length.
Result<FiscalPrintJob> check_fiscal_document(std::string_view printer_name, std::string_view pdf_base64,
                                             std::string_view png_base64);

// The `lp` arguments for a checked job, in their order.
std::vector<std::string> fiscal_lp_arguments(const std::string& printer_name, std::uint32_t page_length_mm);

Result<void> print_fiscal_document(const std::string& printer_name, std::string_view pdf_base64,
                                   std::string_view png_base64);

}  // namespace tavrin::host
