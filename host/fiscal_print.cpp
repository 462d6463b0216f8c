/*
 * Turns two Base64 texts, a PDF and its PNG image, into one `lp` job. print_fiscal_document has
 * check_fiscal_document decode both and work out the page length, then sends only the PDF; the PNG
 * serves for its dimensions alone. lp_outcome, shared with plain printing, turns the run into
 * success or a message.
 */
#include "host/fiscal_print.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"
#include "host/printers.hpp"
#include "platform/process_runner.hpp"

namespace tavrin::host {
namespace {

// Bytes 00 00 02 80 give 640. The step through unsigned char matters where char is signed: 0x80
// would otherwise extend its sign over the higher bytes. The caller guarantees at + 3 is in range.
std::uint32_t big_endian_u32(std::string_view bytes, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Characters (code points) of UTF-8 text: every byte that does not continue a sequence.
size_t character_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Result<FiscalPrintJob> check_fiscal_document(std::string_view printer_name, std::string_view pdf_base64,
                                             std::string_view png_base64) {
  // A process argument ends at its first NUL, so a name containing one would reach lp cut short.
  if (trim_whitespace(printer_name).empty() || printer_name.size() > kMaxPrinterNameBytes ||
      printer_name.find('\0') != std::string_view::npos)
    return fail(kSelectInstalledPrinter);
  // Checked before decoding, so an oversized text is refused without allocating its decoded bytes.
  if (character_count(pdf_base64) > kMaxPdfBase64Chars || character_count(png_base64) > kMaxPngBase64Chars)
    return fail(kFiscalTooLarge);
  auto pdf = decode_base64(pdf_base64, Base64Form::StandardPadded);
  if (!pdf) return fail(kFiscalPdfInvalid);
  auto png = decode_base64(png_base64, Base64Form::StandardPadded);
  if (!png) return fail(kFiscalImageInvalid);
  static constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);
  // 24 bytes cover the PNG signature, the first chunk's length and type, and the width and height
  // read below at offsets 16 and 20.
  if (pdf->size() < 5 || pdf->compare(0, 5, "%PDF-") != 0 || png->size() < 24 ||
      std::string_view(*png).substr(0, 8) != kPngSignature)
    return fail(kFiscalFormatInvalid);
  const std::uint64_t width = big_endian_u32(*png, 16), height = big_endian_u32(*png, 20);
  if (width < 600 || width > 650 || height < 1 || height > 7800) return fail(kFiscalDimensions);
  FiscalPrintJob job;
  job.pdf = std::move(*pdf);
  // Scales the height to 80 mm of width, rounds up, and adds 4 mm: 640 x 1601 pixels is 200.125
  // mm, rounded to 201, so the page is 205 mm.
  job.page_length_mm = static_cast<std::uint32_t>((height * 80 + width - 1) / width + 4);
  return job;
}

std::vector<std::string> fiscal_lp_arguments(const std::string& printer_name, std::uint32_t page_length_mm) {
  return {"-d", printer_name, "-t", "TAVRIN DANFC-e", "-o",
          "media=Custom.80x" + std::to_string(page_length_mm) + "mm", "-o", "scaling=100"};
}

Result<void> print_fiscal_document(const std::string& printer_name, std::string_view pdf_base64,
                                   std::string_view png_base64) {
  TAVRIN_TRY_ASSIGN(auto job, check_fiscal_document(printer_name, pdf_base64, png_base64));
  platform::ProcessSpec spec;
  spec.program = "lp";
  spec.args = fiscal_lp_arguments(printer_name, job.page_length_mm);
  spec.input = std::move(job.pdf);
  spec.out = platform::Output::Discard;
  spec.err = platform::Output::Discard;
  // All five messages are set, so lp_outcome never falls back to the process's own error text.
  return lp_outcome(platform::run_process(spec), {.pipe = kFiscalPipeUnavailable,
                                                  .start = kFiscalServiceUnavailable,
                                                  .wait = kFiscalWaitFailed,
                                                  .send = kFiscalSendFailed,
                                                  .refused = kFiscalQueueRefused});
}

}  // namespace tavrin::host
