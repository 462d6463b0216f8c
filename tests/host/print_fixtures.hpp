/*
 * Builds a PNG and a PDF in memory and returns them as raw byte strings. The PNG path takes pixel
 * rows through zlib into chunks framed by a length and a CRC, with one big-endian writer for the
 * integers. The PDF path appends numbered objects to one string and notes where each begins,
 * because the table at the end must list those positions.
 */
#pragma once
// Small real documents for the printing tests: a valid PNG of a given size (zlib-compressed
// grayscale rows) and a minimal valid one-page PDF; tests/support/base64.hpp encodes them.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/base64.hpp"

namespace tavrin::testing {

// PNG stores integers with the most significant byte first: 640 becomes 00 00 02 80.
inline void put_u32(std::string& s, std::uint32_t v) {
  s += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string c;
  put_u32(c, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  c += body;
  put_u32(c, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return c;
}

// A white 8-bit grayscale PNG of width × height.
inline std::string make_png(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  // Bit depth 8, then zeros for grayscale, deflate, the standard filter method and no interlacing.
  ihdr += {8, 0, 0, 0, 0};
  std::string raw;
  raw.reserve(static_cast<size_t>(width + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // A row starts with its filter byte, 0 for none, so it takes width + 1 bytes.
    raw.push_back(0);
    raw.append(width, static_cast<char>(0xFF));
  }
  // Holds the buffer's capacity going in; compress replaces it with the packed length.
  uLongf size = compressBound(raw.size());
  std::vector<Bytef> packed(size);
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string(reinterpret_cast<char*>(packed.data()), size)) + png_chunk("IEND", "");
}

// A one-page 80 mm × 100 mm PDF with one line of text, with a correct cross-reference table.
inline std::string make_pdf(const std::string& text = "DANFC-e TESTE") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 227 283] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  const std::string stream = "BT /F1 10 Tf 10 260 Td (" + text + ") Tj ET";
  objects[3] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string n = std::to_string(off);
    // A table entry is exactly 20 bytes, so offsets are padded to ten digits: the first object
    // follows the 9-byte header line and gets 0000000009.
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace tavrin::testing
