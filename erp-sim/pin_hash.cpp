/*
 * Turns a PIN into a salted scrypt string and checks a PIN against such a string, with base64
 * helpers that are also exported. Hashing draws a random salt, derives a digest and writes both,
 * base64url encoded, after the cost parameters. Checking splits the string at the dollar signs,
 * insists on the same parameters, decodes the salt and derives again for comparison. Both
 * directions go through one derivation routine with fixed costs, and no state is kept between
 * calls.
 */
#include "pin_hash.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace erpsim {
namespace {

// These costs are repeated as text in the prefix hashPin writes and in the fields verifyPin
// compares, so all three places must change together. Memory use is about 128 * N * r bytes, here
// 16 MiB per derivation.
constexpr uint64_t kN = 16384;
constexpr uint32_t kR = 8;
constexpr uint32_t kP = 1;

bool scrypt(std::string_view pin, std::string_view salt, unsigned char* out, std::size_t outLen) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so this one can be dropped at once,
  // before either exit.
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  // OSSL_PARAM entries store addresses, not values, so the costs need local variables that live
  // until EVP_KDF_derive returns.
  uint64_t n = kN;
  uint32_t r = kR, p = kP;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(pin.data()), pin.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end()};
  const bool ok = EVP_KDF_derive(ctx, out, outLen, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits four 6-bit symbols. A tail of one byte gives two
// symbols, a tail of two gives three: "M" (0x4D) becomes "TQ", or "TQ==" with padding.
std::string encode(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Empty fields are kept, so n separators give n + 1 parts and empty text gives one empty part. The
// views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) { return encode(bytes, kUrl, false); }
std::string base64Encode(std::string_view bytes) { return encode(bytes, kStd, true); }

bool base64UrlDecode(std::string_view text, std::string& out) {
  out.clear();
  // One symbol left over carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return false;
    // Old bits shift out at the top; only the low ones still matter. For "TQ" the value is 19 * 64
    // + 16 = 1232 with 12 bits held, and 1232 >> 4 gives 77, "M".
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  return true;
}

std::string hashPin(std::string_view pin) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("RAND_bytes failed");
  unsigned char digest[32];
  const std::string_view saltView(reinterpret_cast<const char*>(salt), sizeof salt);
  if (!scrypt(pin, saltView, digest, sizeof digest)) throw std::runtime_error("scrypt indisponível no OpenSSL");
  return "scrypt$16384$8$1$" + base64UrlEncode(saltView) + "$" +
         base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool verifyPin(std::string_view pin, std::string_view encoded) {
  const auto parts = split(encoded, '$');
  if (parts.size() != 6 || parts[0] != "scrypt" || parts[1] != "16384" || parts[2] != "8" || parts[3] != "1")
    return false;
  std::string salt, expected;
  if (!base64UrlDecode(parts[4], salt) || !base64UrlDecode(parts[5], expected)) return false;
  // The stored digest's own length decides how many bytes are derived, so it is bounded before the
  // buffer is sized from it.
  if (expected.size() < 10 || expected.size() > 64) return false;
  std::vector<unsigned char> got(expected.size());
  if (!scrypt(pin, salt, got.data(), got.size())) return false;
  // CRYPTO_memcmp takes the same time wherever the first difference lies; both buffers have equal
  // length by construction.
  return CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

}  // namespace erpsim
