#include "host/fiscal_print.hpp"

#include "base/text.hpp"
#include "host/printers.hpp"
#include "platform/process_runner.hpp"

namespace tavrin::host {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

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

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool final_quad = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding only at the end of the final quad, at most two characters.
        if (!final_quad || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0) return std::nullopt;
        v[k] = base64_value(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Canonical form: the bits that padding drops must be zero.
    if ((pad == 1 && (v[2] & 0x3)) || (pad == 2 && (v[1] & 0xF))) return std::nullopt;
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

Result<FiscalPrintJob> check_fiscal_document(std::string_view printer_name, std::string_view pdf_base64,
                                             std::string_view png_base64) {
  if (trim_whitespace(printer_name).empty() || printer_name.size() > kMaxPrinterNameBytes ||
      printer_name.find('\0') != std::string_view::npos)
    return fail(kSelectInstalledPrinter);
  if (character_count(pdf_base64) > kMaxPdfBase64Chars || character_count(png_base64) > kMaxPngBase64Chars)
    return fail(kFiscalTooLarge);
  auto pdf = decode_base64_strict(pdf_base64);
  if (!pdf) return fail(kFiscalPdfInvalid);
  auto png = decode_base64_strict(png_base64);
  if (!png) return fail(kFiscalImageInvalid);
  static constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);
  if (pdf->size() < 5 || pdf->compare(0, 5, "%PDF-") != 0 || png->size() < 24 ||
      std::string_view(*png).substr(0, 8) != kPngSignature)
    return fail(kFiscalFormatInvalid);
  const std::uint64_t width = big_endian_u32(*png, 16), height = big_endian_u32(*png, 20);
  if (width < 600 || width > 650 || height < 1 || height > 7800) return fail(kFiscalDimensions);
  FiscalPrintJob job;
  job.pdf = std::move(*pdf);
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
  const auto run = platform::run_process(spec);
  using Step = platform::ProcessResult::Step;
  switch (run.failed) {
    case Step::None: break;
    case Step::Pipe: return fail(kFiscalPipeUnavailable);
    case Step::Start: return fail(kFiscalServiceUnavailable);
    case Step::Wait: return fail(kFiscalWaitFailed);
    case Step::Input:
      // lp refusing the queue exits before reading the PDF: that is the queue's refusal.
      if (run.input_closed_by_child && run.exit_code != 0) return fail(kFiscalQueueRefused);
      return fail(kFiscalSendFailed);
  }
  if (run.exit_code != 0) return fail(kFiscalQueueRefused);
  return {};
}

}  // namespace tavrin::host
