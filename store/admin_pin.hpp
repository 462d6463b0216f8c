#pragma once
// Offline manager PIN check: an 8-digit PIN against the discount approvers' scrypt hashes from the
// offline snapshot, with a lock-out of 15 minutes after 5 consecutive wrong PINs. The PIN itself is
// never stored or logged; only the approvers' hashes are kept.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace tavrin {

inline constexpr int kPinLength = 8;
inline constexpr int kWrongPinLimit = 5;
inline constexpr std::int64_t kPinLockoutSeconds = 900;

struct PinApprover {
  std::string id, name;
};

json to_json(const PinApprover& a);

// The stored hash "scrypt$16384$8$1$<salt>$<hash>" (base64url without padding, hash of 10 to 64
// bytes) split into its salt and hash bytes; nothing when the text is in any other form.
struct PinHash {
  std::vector<unsigned char> salt, hash;
};
std::optional<PinHash> parse_pin_hash(const std::string& text);

// scrypt (N=16384, r=8, p=1) of `pin` with `salt`, `length` bytes; nothing if the KDF fails.
std::optional<std::vector<unsigned char>> scrypt_pin(const std::string& pin, const std::vector<unsigned char>& salt,
                                                     std::size_t length);

// How many approvers a PIN could match (enabled, with the discount permission and a hash in the form above).
// None means no PIN can be authorised on this terminal until a snapshot brings one.
Result<std::int64_t> pin_approver_count(LocalDatabase& db);

// Checks `pin` at `now_seconds` (Unix time) and updates the lock-out counter.
Result<PinApprover> verify_administrative_pin(LocalDatabase& db, const std::string& pin, std::int64_t now_seconds);
// The same at the system clock's current time.
Result<PinApprover> verify_administrative_pin(LocalDatabase& db, const std::string& pin);

}  // namespace tavrin
