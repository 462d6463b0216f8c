/*
 * Lays out a receipt 640 units wide and returns it as PNG and PDF bytes. The same paint routine
 * first runs with drawing off, only to learn the height, and then runs on each real surface once
 * its size is known. Painter holds a running vertical position that its calls move down, so the
 * order of calls in paint is the order on paper. When the normal layout is too tall, a compact one
 * is measured instead, and if that is too tall as well, rendering fails. PNG and PDF share one
 * height and one mode, so both show the same layout.
 */
#include "danfce.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace erpsim {
namespace {

constexpr double kWidth = 640;   // layout units: one unit is one PNG pixel
constexpr double kMargin = 18;
constexpr double kPdfWidthPt = 80.0 / 25.4 * 72.0;  // 80 mm in points

enum class Align { Left, Center, Right };

// At most `max` bytes of `text`, never cutting a UTF-8 sequence.
std::string clip(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte left out. If it is a continuation byte the cut falls inside a
  // character, so end steps back to that character's lead byte. With max 34 and a two-byte "ç" in
  // bytes 33 and 34, end moves from 34 to 33 and the whole letter is dropped.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Walks the receipt once: measuring only (draw == false) or painting. Returns the height used.
class Painter {
 public:
  // The context is borrowed, not owned, and is needed even when only measuring, because wrapping
  // asks cairo for text widths.
  Painter(cairo_t* cr, bool draw) : cr_(cr), draw_(draw) {}

  void font(double size, bool bold) {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    size_ = size;
  }

  // The width is the advance in the font selected last, so font() has to run before any measuring.
  double textWidth(const std::string& text) {
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, text.c_str(), &ext);
    return ext.x_advance;
  }

  // One or more lines, wrapped at word boundaries to the usable width.
  void text(const std::string& text, Align align, double size = 20, bool bold = false) {
    font(size, bold);
    for (const std::string& line : wrap(text, kWidth - 2 * kMargin)) put(line, align);
  }

  // A label on the left and a value on the right of the same line.
  void pair(const std::string& left, const std::string& right, double size = 20, bool bold = false) {
    font(size, bold);
    // At size 20 the line is 27 units high and the baseline sits 6 units above its bottom, which
    // leaves room for descenders. Neither text is wrapped here, so callers must keep both sides
    // short enough to share the line.
    const double lineH = size * 1.35;
    y_ += lineH;
    if (draw_) {
      cairo_move_to(cr_, kMargin, y_ - size * 0.3);
      cairo_show_text(cr_, left.c_str());
      cairo_move_to(cr_, kWidth - kMargin - textWidth(right), y_ - size * 0.3);
      cairo_show_text(cr_, right.c_str());
    }
  }

  void rule() {
    y_ += 10;
    if (draw_) {
      cairo_set_line_width(cr_, 1.5);
      cairo_set_dash(cr_, nullptr, 0, 0);
      double dash[] = {6, 4};
      cairo_set_dash(cr_, dash, 2, 0);
      cairo_move_to(cr_, kMargin, y_);
      cairo_line_to(cr_, kWidth - kMargin, y_);
      cairo_stroke(cr_);
      // Back to a solid line, so the dash pattern does not carry over to later strokes on the same
      // context.
      cairo_set_dash(cr_, nullptr, 0, 0);
    }
    y_ += 8;
  }

  void space(double h) { y_ += h; }

  void qr(const std::string& payload) {
    // Version 0 lets the library choose the smallest symbol that holds the payload. The code is
    // built even when only measuring, because its module count decides the height.
    QRcode* code = QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) throw std::runtime_error("Falha ao gerar o QR Code da NFC-e");
    std::unique_ptr<QRcode, void (*)(QRcode*)> guard(code, QRcode_free);
    const int modules = code->width;
    const double side = 300;
    // The 8 extra modules are the blank border, four on each side. Rounding down keeps the symbol
    // within 300 units with cells of equal size: 45 modules give floor(300 / 53) = 5, so 265 units
    // are used and x0 is 187.5.
    const double cell = std::floor(side / (modules + 8));
    const double drawn = cell * (modules + 8);
    const double x0 = (kWidth - drawn) / 2;
    y_ += 6;
    if (draw_) {
      // Only the lowest bit of each byte tells dark from light. The dark cells gather in one path
      // that is filled once after the loops.
      for (int r = 0; r < modules; ++r)
        for (int c = 0; c < modules; ++c)
          if (code->data[r * modules + c] & 1) cairo_rectangle(cr_, x0 + (c + 4) * cell, y_ + (r + 4) * cell, cell, cell);
      cairo_fill(cr_);
    }
    y_ += drawn + 6;
  }

  double height() const { return y_; }

 private:
  // Greedy wrapping: a word joins the current line unless that would pass maxWidth. A single word
  // wider than the limit stays whole on its own line, and empty text still gives one empty line,
  // so it takes up height.
  std::vector<std::string> wrap(const std::string& text, double maxWidth) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t sp = text.find(' ', pos);
      if (sp == std::string::npos) sp = text.size();
      const std::string word = text.substr(pos, sp - pos);
      const std::string candidate = current.empty() ? word : current + " " + word;
      if (!current.empty() && textWidth(candidate) > maxWidth) {
        lines.push_back(current);
        current = word;
      } else {
        current = candidate;
      }
      pos = sp + 1;
    }
    lines.push_back(current);
    return lines;
  }

  void put(const std::string& line, Align align) {
    const double lineH = size_ * 1.35;
    // The position moves before the draw_ test, so that measuring and painting reach the same
    // height.
    y_ += lineH;
    if (!draw_) return;
    const double w = textWidth(line);
    double x = kMargin;
    if (align == Align::Center) x = (kWidth - w) / 2;
    if (align == Align::Right) x = kWidth - kMargin - w;
    cairo_move_to(cr_, x, y_ - size_ * 0.3);
    cairo_show_text(cr_, line.c_str());
  }

  cairo_t* cr_;
  bool draw_;
  double size_ = 20;
  double y_ = 12;
};

// `compact` puts each item on one smaller line, for long receipts that would pass the printable height.
void paint(Painter& p, const DanfceData& d, bool compact) {
  p.text(d.issuerName, Align::Center, 22, true);
  p.text("CNPJ " + d.issuerDocument + "  IE " + d.issuerStateRegistration, Align::Center, 17);
  p.text(d.issuerAddress, Align::Center, 17);
  p.rule();
  p.text("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", Align::Center, 18, true);
  if (d.homologation) p.text("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", Align::Center, 17, true);
  p.rule();
  p.pair("Código  Descrição", "Qtde  Un  Vl.Unit  Vl.Total", 15, true);
  for (const DanfceItem& item : d.items) {
    if (compact) {
      // pair() does not wrap, hence the clipped description. A compact item takes 13 * 1.35 =
      // 17.55 units, against at least 2 * 17 * 1.35 = 45.9 for the two lines of the normal layout.
      p.pair(clip(item.description, 34), item.quantity + " x " + item.unitPrice + " " + item.total, 13);
      continue;
    }
    p.text(item.code + "  " + item.description, Align::Left, 17);
    p.text(item.quantity + " " + item.unit + " x " + item.unitPrice + "   " + item.total, Align::Right, 17);
  }
  p.rule();
  // Counts item lines, not the sum of their quantities.
  p.pair("Qtde. total de itens", std::to_string(d.items.size()), 18);
  p.pair("Valor total R$", d.subtotal, 18);
  // Compared as text, so a zero discount must arrive as exactly "0,00" for the line to be left
  // out.
  if (d.discounts != "0,00") p.pair("Descontos R$", d.discounts, 18);
  p.pair("Valor a pagar R$", d.total, 20, true);
  p.pair("FORMA PAGAMENTO", "VALOR PAGO R$", 16, true);
  for (const DanfcePayment& pay : d.payments) p.pair(pay.label, pay.amount, 18);
  p.pair("Troco R$", d.change, 18);
  p.rule();
  p.text("Consulte pela Chave de Acesso em", Align::Center, 17, true);
  // Prints the consultation address without its query. If there is no '?', find returns npos and
  // the whole text is printed.
  p.text(d.qrCodeText.substr(0, d.qrCodeText.find('?')), Align::Center, 15);
  p.text(groupedAccessKey(d.accessKey), Align::Center, 16);
  p.rule();
  p.text(d.consumer, Align::Center, 17, true);
  p.rule();
  p.text("NFC-e nº " + d.number + "  Série " + d.series + "  " + d.issuedAt, Align::Center, 17, true);
  p.text("Protocolo de autorização: " + d.protocol, Align::Center, 16);
  p.text("Data de autorização: " + d.authorizedAt, Align::Center, 16);
  p.qr(d.qrCodeText);
  p.text("Tributos totais incidentes (Lei Federal 12.741/2012): consulte o estabelecimento", Align::Center, 14);
  p.space(16);
}

// Cairo calls this repeatedly with pieces of the output, so each piece is appended to the string
// passed as closure.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

double measure(const DanfceData& d, bool compact) {
  // One pixel is enough, as nothing is painted; the surface only gives cairo a context for
  // measuring text.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  Painter p(cr, false);
  paint(p, d, compact);
  const double h = p.height();
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return h;
}

void paintOn(cairo_t* cr, const DanfceData& d, double heightUnits, bool compact) {
  // A new RGB24 surface starts out black, so the paper is painted white before the black text.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, kWidth, heightUnits);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Painter p(cr, true);
  paint(p, d, compact);
}

}  // namespace

std::string groupedAccessKey(const std::string& key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    out += key[i];
  }
  return out;
}

DanfceImage renderDanfce(const DanfceData& data) {
  DanfceImage img;
  constexpr double kMaxHeight = 7800;  // the terminal's fiscal printing refuses taller rasters
  bool compact = false;
  // Rounded up to a whole unit, because the PNG height is an integer and the last fraction must
  // not be cut off.
  double h = std::ceil(measure(data, false));
  if (h > kMaxHeight) {
    compact = true;
    h = std::ceil(measure(data, true));
  }
  if (h > kMaxHeight) throw std::runtime_error("DANFC-e com itens demais para o papel de 80 mm");
  img.width = static_cast<int>(kWidth);
  img.height = static_cast<int>(h);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
  cairo_t* cr = cairo_create(surface);
  paintOn(cr, data, h, compact);
  cairo_destroy(cr);
  // The status is kept and tested after the surface is destroyed, so the throw does not leak it.
  const cairo_status_t pngStatus = cairo_surface_write_to_png_stream(surface, appendTo, &img.png);
  cairo_surface_destroy(surface);
  if (pngStatus != CAIRO_STATUS_SUCCESS) throw std::runtime_error("Falha ao gerar a imagem do DANFC-e");

  // About 0.354 points per unit, so a layout 1000 units high becomes a page about 354 points high.
  const double scale = kPdfWidthPt / kWidth;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(appendTo, &img.pdf, kPdfWidthPt, h * scale);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, ("DANFC-e " + data.number).c_str());
  cairo_t* pcr = cairo_create(pdf);
  cairo_scale(pcr, scale, scale);
  paintOn(pcr, data, h, compact);
  cairo_show_page(pcr);
  cairo_destroy(pcr);
  // Finishing writes the rest of the PDF into img.pdf, so it must come before the status is read
  // and the bytes are used.
  cairo_surface_finish(pdf);
  const cairo_status_t pdfStatus = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  if (pdfStatus != CAIRO_STATUS_SUCCESS) throw std::runtime_error("Falha ao gerar o PDF do DANFC-e");
  return img;
}

}  // namespace erpsim
