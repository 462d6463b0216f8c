#pragma once
// The offline snapshot: the ERP's document for this terminal, kept verbatim, and the normalised
// tables rebuilt from it on every save (products, barcodes, offline prices, payment methods,
// customers, authorised users with the discount approvers' PIN hashes, reference inventory).
// A save is one transaction: any failure leaves the previous snapshot and tables as they were.
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace tavrin {

// Text of a document value as the tables store it: a string verbatim, an integer in decimal, any
// other number in its shortest round-trip decimal form without exponent; nothing for other values.
std::optional<std::string> value_string(const json& value);

inline constexpr const char* kSnapshotTooDeepMessage =
    "O snapshot offline tem mais de 64 níveis de aninhamento e não foi gravado.";

// Refuses a document nested deeper than kMaxDocumentDepth (kSnapshotTooDeepMessage, nothing written).
// Replaces the snapshot row and every normalised table, reading `payload_json` one row at a time
// (the whole document is never held parsed); a syntax error anywhere in it is the answer (the
// parser's text) and nothing is written. `payload_json` is stored byte for byte.
Result<void> save_snapshot(LocalDatabase& db, const std::string& terminal_id, const std::string& payload_json);

// The document as the interface may read it: every discount approver without its "pinHash" (only
// the native PIN check reads the hashes, from the store's tables); the rest of the text unchanged.
std::string without_pin_hashes(std::string_view document);

// The last saved document text, or nothing when no snapshot was ever saved.
Result<std::optional<std::string>> snapshot(LocalDatabase& db);

}  // namespace tavrin
