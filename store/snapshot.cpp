#include "store/snapshot.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/json_fields.hpp"

namespace tavrin {
namespace {

// One prepared statement reused for every row of a section. Text parameters are bound without a
// copy, so the bound strings must live until run() returns; run() resets the statement.
class Reused {
 public:
  static Result<Reused> prepare(sqlite3* db, std::string_view sql_text) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql_text.data(), static_cast<int>(sql_text.size()), &s, nullptr) != SQLITE_OK) {
      return fail(sql::error_message(db, SQLITE_ERROR));
    }
    return Reused(db, s);
  }
  Reused(Reused&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)) {}
  Reused(const Reused&) = delete;
  ~Reused() {
    if (s_) sqlite3_finalize(s_);
  }

  Reused& text(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Reused& text(int i, const std::string& v) { return text(i, std::string_view(v)); }
  Reused& text(int i, std::string&&) = delete;  // would dangle before run()
  Reused& text(int i, const std::optional<std::string>& v) {
    if (v) return text(i, std::string_view(*v));
    sqlite3_bind_null(s_, i);
    return *this;
  }
  Reused& integer(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Result<void> run() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_DONE) {
      sqlite3_reset(s_);
      return {};
    }
    std::string message = sql::error_message(db_, SQLITE_ERROR);
    sqlite3_reset(s_);
    return fail(message);
  }

 private:
  Reused(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  sqlite3* db_;
  sqlite3_stmt* s_;
};

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> value_of(const json& object, const char* key) {
  const json* v = member(object, key);
  return v ? value_string(*v) : std::nullopt;
}

// For NOT NULL columns: the value's text, or the empty text.
std::string text_of(const json& object, const char* key) { return value_of(object, key).value_or(std::string()); }

std::optional<std::string> string_of(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// An integer value that fits in 64 signed bits; nothing for any other value.
std::optional<std::int64_t> integer_value(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> integer_of(const json& object, const char* key) { return integer_value(member(object, key)); }

const json* array_of(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

// What every parser-event handler here shares: the document's value types, and a parse error thrown
// as the library's own exception.
struct SaxHandler {
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }
};

// Builds one value (a row of a section) from the parser's events. The library's own tree builder
// inserts each object member into the object's vector as soon as its key is read, so every growth
// of that vector copies the members read so far, whole subtrees included (a member's key is const,
// so it cannot be moved). Here an object's members are collected first and moved into an object of
// the final size when it closes. A repeated key keeps its first position and takes the last value,
// as with the library's builder; a parse error is thrown as the library's own exception.
class TreeBuilder : public SaxHandler {
 public:
  // Whether an object or array is still open; once none is, take_root() answers the value.
  bool building() const { return !stack_.empty(); }
  json take_root() { return std::move(root_); }

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(number_integer_t v) { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return add(json(v)); }
  bool string(string_t& v) { return add(json(v)); }
  bool binary(binary_t& v) { return add(json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    stack_.emplace_back();
    stack_.back().is_object = true;
    return true;
  }
  bool key(string_t& k) {
    stack_.back().members.emplace_back(k, json());
    return true;
  }
  bool end_object() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    json object(json::value_t::object);
    auto& members = static_cast<std::vector<std::pair<const std::string, json>>&>(
        *object.get_ptr<json::object_t*>());
    members.reserve(frame.members.size());
    for (auto& [k, v] : frame.members) {
      auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
      if (same != members.end()) {
        same->second = std::move(v);
      } else {
        members.emplace_back(std::move(k), std::move(v));
      }
    }
    return add(std::move(object));
  }
  bool start_array(std::size_t) {
    stack_.emplace_back();
    stack_.back().array = json::array();
    return true;
  }
  bool end_array() {
    json array = std::move(stack_.back().array);
    stack_.pop_back();
    return add(std::move(array));
  }

 private:
  struct Frame {
    bool is_object = false;
    json array;
    std::vector<std::pair<std::string, json>> members;
  };

  bool add(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().is_object) {
      stack_.back().members.back().second = std::move(v);
    } else {
      stack_.back().array.get_ptr<json::array_t*>()->push_back(std::move(v));
    }
    return true;
  }

  json root_;
  std::vector<Frame> stack_;
};

struct Context {
  sqlite3* db;
  const std::string& tenant_id;
  const std::string& synced_at;
  std::int64_t schema_version;
};

// Statements of the catalogue section. Each section prepares only its own statements: prepared
// statements hold the connection's small-allocation slots, and every allocation that misses them
// costs a locked, wiped heap block under the cipher's memory security.
struct ProductStatements {
  Reused product, barcode_update, barcode_insert, price;
};

Result<ProductStatements> prepare_product_statements(sqlite3* db) {
  TAVRIN_TRY_ASSIGN(auto product, Reused::prepare(
      db,
      "INSERT INTO synced_products (id, tenant_id, sku, name, product_type, unit_id, payload_json, source_version, "
      "synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  // A listed code replaces any earlier row of that code. Update-then-insert has the outcome of
  // INSERT OR REPLACE without a statement journal for every row.
  TAVRIN_TRY_ASSIGN(auto barcode_update, Reused::prepare(
      db,
      "UPDATE synced_barcodes SET tenant_id = ?2, product_id = ?3, variant_id = ?4, unit_id = ?5, payload_json = ?6, "
      "synced_at = ?7 WHERE code = ?1"));
  TAVRIN_TRY_ASSIGN(auto barcode_insert, Reused::prepare(
      db,
      "INSERT INTO synced_barcodes (code, tenant_id, product_id, variant_id, unit_id, payload_json, synced_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  TAVRIN_TRY_ASSIGN(auto price, Reused::prepare(
      db,
      "INSERT INTO synced_prices (price_key, tenant_id, price_table_id, product_id, unit_id, minimum_quantity, "
      "price, payload_json, synced_at) VALUES (?1, ?2, 'offline-effective', ?3, ?4, '1', ?5, ?6, ?7)"));
  return ProductStatements{std::move(product), std::move(barcode_update), std::move(barcode_insert),
                           std::move(price)};
}

// Inserts one barcode of a product or variant; one without a usable code is skipped. A code that
// an earlier product listed is taken over by this one.
Result<void> insert_product_barcode(Context& cx, ProductStatements& st, const json& barcode,
                                    const std::string& product_id, const std::optional<std::string>& variant_id,
                                    const std::optional<std::string>& unit_id) {
  if (!barcode.is_object()) return {};
  auto code = value_of(barcode, "code");
  if (!code || code->empty()) return {};
  const std::string payload = barcode.dump();
  for (Reused* s : {&st.barcode_update, &st.barcode_insert}) {
    s->text(1, *code).text(2, cx.tenant_id).text(3, product_id).text(4, variant_id).text(5, unit_id);
    s->text(6, payload).text(7, cx.synced_at);
    TAVRIN_TRY(s->run());
    if (s == &st.barcode_update && sqlite3_changes(cx.db) > 0) break;
  }
  return {};
}

Result<void> insert_product(Context& cx, ProductStatements& st, const json& product) {
  const std::string id = text_of(product, "id");
  const std::string sku = text_of(product, "sku");
  const std::string name = text_of(product, "name");
  const std::string type = text_of(product, "type");
  const std::optional<std::string> base_unit = value_of(product, "baseUnitId");
  const std::string base_unit_text = base_unit.value_or(std::string());
  const std::string payload = product.dump();
  st.product.text(1, id).text(2, cx.tenant_id).text(3, sku).text(4, name).text(5, type).text(6, base_unit_text);
  st.product.text(7, payload).integer(8, cx.schema_version).text(9, cx.synced_at);
  TAVRIN_TRY(st.product.run());

  if (const json* barcodes = array_of(product, "barcodes")) {
    for (const json& barcode : *barcodes) {
      auto unit = string_of(barcode, "unitId");
      TAVRIN_TRY(
          insert_product_barcode(cx, st, barcode, id, string_of(barcode, "variantId"), unit ? unit : base_unit));
    }
  }
  if (const json* variants = array_of(product, "variants")) {
    for (const json& variant : *variants) {
      auto variant_id = value_of(variant, "id");
      auto unit = string_of(variant, "unitId");
      if (const json* barcodes = array_of(variant, "barcodes")) {
        for (const json& barcode : *barcodes) {
          TAVRIN_TRY(insert_product_barcode(cx, st, barcode, id, variant_id, unit ? unit : base_unit));
        }
      }
    }
  }
  if (auto price = value_of(product, "offlinePrice")) {
    const std::string key = "offline:" + id;
    st.price.text(1, key).text(2, cx.tenant_id).text(3, id).text(4, base_unit_text).text(5, *price);
    st.price.text(6, payload).text(7, cx.synced_at);
    TAVRIN_TRY(st.price.run());
  }
  return {};
}

// Empties the tables of one section right before that section is rebuilt. Under secure delete
// every page a DELETE frees is overwritten with zeros and becomes dirty; the section's inserts then
// take those pages back from the free list (most recently freed first) while they are still in the
// page cache. Emptying every table up front instead left more zeroed pages than the cache holds:
// the encrypted store wrote them out as zero pages, then read, decrypted and wrote them again
// when the inserts reused them. The outcome is the same: every table emptied, then rebuilt, in
// one transaction.
Result<void> empty_tables(Context& cx, const char* batch) {
  char* err = nullptr;
  if (sqlite3_exec(cx.db, batch, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = sql::error_message(cx.db, SQLITE_ERROR);
    sqlite3_free(err);
    return fail(message);
  }
  return {};
}

// The payment methods: the policy's list of allowed codes (a policy that is not an object, or a
// list that is not an array, gives none).
Result<void> write_payment_methods(Context& cx, const json* policy) {
  TAVRIN_TRY(empty_tables(cx, "DELETE FROM payment_methods;"));
  const json* methods = policy ? array_of(*policy, "allowedPaymentMethods") : nullptr;
  if (!methods) return {};
  TAVRIN_TRY_ASSIGN(auto st, Reused::prepare(
      cx.db,
      "INSERT INTO payment_methods (id, tenant_id, code, name, payload_json, synced_at) "
      "VALUES (?1, ?2, ?1, ?1, ?3, ?4)"));
  for (const json& method : *methods) {
    if (!method.is_string()) continue;
    const std::string& code = method.get_ref<const std::string&>();
    const std::string payload = json{{"code", code}}.dump();
    st.text(1, code).text(2, cx.tenant_id).text(3, payload).text(4, cx.synced_at);
    TAVRIN_TRY(st.run());
  }
  return {};
}

Result<void> insert_customer(Context& cx, Reused& st, const json& customer) {
  const std::string id = text_of(customer, "id"), name = text_of(customer, "name"), payload = customer.dump();
  st.text(1, id).text(2, cx.tenant_id).text(3, name).text(4, payload).text(5, cx.synced_at);
  return st.run();
}

Result<void> insert_user(Context& cx, Reused& st, const json& user) {
  const std::string id = text_of(user, "id"), email = text_of(user, "email"), name = text_of(user, "name");
  const std::string payload = user.dump();
  st.text(1, id).text(2, cx.tenant_id).text(3, email).text(4, name).text(5, payload).text(6, cx.synced_at);
  return st.run();
}

// A discount approver who is also listed as a user keeps the user's email and name.
Result<void> upsert_approver(Context& cx, Reused& st, const json& approver) {
  const std::string id = text_of(approver, "id"), name = text_of(approver, "name"), payload = approver.dump();
  const std::optional<std::string> hash = value_of(approver, "pinHash");
  st.text(1, id).text(2, cx.tenant_id).text(3, name).text(4, hash).text(5, payload).text(6, cx.synced_at);
  return st.run();
}

Result<void> insert_inventory_item(Context& cx, Reused& st, const json& item) {
  const std::string warehouse = text_of(item, "warehouseId"), product = text_of(item, "productId");
  const std::optional<std::string> variant = string_of(item, "variantId");
  const std::string key = warehouse + ":" + product + ":" + (variant ? *variant : std::string("base"));
  const std::string unit = text_of(item, "businessUnitId");
  const std::string available = value_of(item, "available").value_or("0");
  const std::string payload = item.dump();
  st.text(1, key).text(2, cx.tenant_id).text(3, unit).text(4, warehouse).text(5, product);
  st.text(6, variant).text(7, available).integer(8, integer_of(item, "version").value_or(1));
  st.text(9, payload).text(10, cx.synced_at);
  return st.run();
}

// The top-level members the tables are rebuilt from, in rebuild order: when rows of several
// sections fail, the error reported is that of the first section in this order.
enum Section : int { kProducts, kPolicy, kCustomers, kUsers, kApprovers, kInventory, kSections };
constexpr int kNoSection = kSections;

struct SectionRules {
  std::string_view key;
  const char* emptied;  // tables emptied right before the section's rows (the approvers join the users' table)
  const char* row_sql;  // the statement of one row (the products prepare their four; the policy is one value)
  Result<void> (*row)(Context&, Reused&, const json&);
};

constexpr SectionRules kRules[kSections] = {
    {"products", "DELETE FROM synced_prices; DELETE FROM synced_barcodes; DELETE FROM synced_products;", nullptr,
     nullptr},
    {"policy", nullptr, nullptr, nullptr},
    {"customers", "DELETE FROM essential_customers;",
     "INSERT INTO essential_customers (id, tenant_id, name, payload_json, synced_at) VALUES (?1, ?2, ?3, ?4, ?5)",
     insert_customer},
    {"users", "DELETE FROM authorized_users;",
     "INSERT INTO authorized_users (id, tenant_id, email, name, permissions_json, payload_json, synced_at) "
     "VALUES (?1, ?2, ?3, ?4, '[]', ?5, ?6)",
     insert_user},
    {"discountApprovers", nullptr,
     "INSERT INTO authorized_users (id, tenant_id, email, name, offline_credential_hash, permissions_json, "
     "payload_json, synced_at) VALUES (?1, ?2, '', ?3, ?4, '[\"sale.discount\"]', ?5, ?6) "
     "ON CONFLICT (id) DO UPDATE SET offline_credential_hash = excluded.offline_credential_hash, "
     "permissions_json = excluded.permissions_json, payload_json = excluded.payload_json, "
     "synced_at = excluded.synced_at",
     upsert_approver},
    {"inventory", "DELETE FROM reference_inventory;",
     "INSERT INTO reference_inventory (balance_key, tenant_id, business_unit_id, warehouse_id, product_id, "
     "variant_id, available, source_version, payload_json, synced_at) "
     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
     insert_inventory_item},
};

// What the save must know of the document's top level before it reads the sections: the last value
// of each top-level scalar it uses (they may come after the sections), and how many times each
// section's key occurs (only the last occurrence is applied). The text is scanned, not parsed:
// for a valid document the answer is exact (keys are compared as the parser decodes them, values
// are read by the parser); for an invalid one it may be anything, because the parse that follows
// refuses the document and nothing written before is kept.
struct TopLevel {
  json schema_version, generated_at, tenant_id;  // null when absent, or when an object or array
  int occurrences[kSections] = {};
};

class TextScanner {
 public:
  explicit TextScanner(std::string_view text) : t_(text) {}

  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  void skip(std::size_t n) { i_ = std::min(t_.size(), i_ + n); }
  void skip_space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  // The string token starting here, quotes included.
  std::string_view string() {
    const std::size_t start = i_++;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '\\') ++i_;
      else if (c == '"') break;
    }
    i_ = std::min(i_, t_.size());
    return t_.substr(start, i_ - start);
  }
  // The value starting here: a string, an object or array with everything inside, or a literal.
  std::string_view value() {
    const std::size_t start = i_;
    if (at('"')) {
      string();
    } else if (at('{') || at('[')) {
      std::size_t depth = 0;
      while (i_ < t_.size()) {
        const char c = t_[i_];
        if (c == '"') {
          string();
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) break;
      }
    } else {
      while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' && t_[i_] != '\t' &&
             t_[i_] != '\n' && t_[i_] != '\r')
        ++i_;
    }
    return t_.substr(start, i_ - start);
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

// Calls `member(key, value)` for each member of the document's top-level object, in text order,
// with the member's value as a view into `text`; stops at the first thing that is not a member.
template <typename Member>
void visit_top_level(std::string_view text, Member member) {
  TextScanner scan(text);
  if (text.starts_with("\xEF\xBB\xBF")) scan.skip(3);  // the parser skips a byte order mark
  scan.skip_space();
  if (!scan.at('{')) return;
  scan.skip(1);
  for (;;) {
    scan.skip_space();
    if (scan.at(',')) {
      scan.skip(1);
      scan.skip_space();
    }
    if (!scan.at('"')) return;
    const std::string_view raw_key = scan.string();
    std::string key;
    if (raw_key.find('\\') == std::string_view::npos) {
      if (raw_key.size() < 2) return;
      key = raw_key.substr(1, raw_key.size() - 2);
    } else {
      json decoded = json::parse(raw_key, nullptr, false);
      if (!decoded.is_string()) return;
      key = decoded.get<std::string>();
    }
    scan.skip_space();
    if (!scan.at(':')) return;
    scan.skip(1);
    scan.skip_space();
    const std::string_view value = scan.value();
    if (value.empty()) return;
    member(key, value);
  }
}

TopLevel scan_top_level(std::string_view text) {
  TopLevel top;
  visit_top_level(text, [&](const std::string& key, std::string_view value) {
    json* scalar = key == "schemaVersion" ? &top.schema_version
                   : key == "generatedAt" ? &top.generated_at
                   : key == "tenantId"    ? &top.tenant_id
                                          : nullptr;
    if (scalar) {
      *scalar = value[0] == '{' || value[0] == '[' ? json() : json::parse(value, nullptr, false);
      if (scalar->is_discarded()) *scalar = json();
    }
    for (int s = 0; s < kSections; ++s) {
      if (key == kRules[s].key) ++top.occurrences[s];
    }
  });
  return top;
}

// Reads the document from the parser's events and writes each section's rows as they are read:
// one row at a time is built as a small value (by TreeBuilder, so repeated keys inside it behave as
// in a whole-document parse), written and dropped; the policy, a small object, is built whole. A
// section is applied where its last occurrence stands, emptying its tables right before its rows;
// the sections the document lacks (or gives as another type) are emptied all the same. The
// discount approvers are written after the users: when they come first they wait for them.
//
// The text is read to its end whatever happens, so a syntax error anywhere is the answer (the
// caller rolls back what was written). A failed statement stops its own section and every later
// one in rebuild order, while sections earlier in that order still run: the error reported is
// the one the first failing section in rebuild order gives. An error that ended the transaction
// itself stops every write.
class SectionWriter : public SaxHandler {
 public:
  // With `error`, nothing is written (the save could not start) and finish() answers it.
  SectionWriter(Context& cx, const TopLevel& top, std::optional<std::string> error) : cx_(cx), top_(top) {
    if (error) {
      error_ = std::move(*error);
      error_rank_ = -1;
    }
  }

  bool null() { return scalar([&] { builder_.null(); }); }
  bool boolean(bool v) { return scalar([&] { builder_.boolean(v); }); }
  bool number_integer(number_integer_t v) { return scalar([&] { builder_.number_integer(v); }); }
  bool number_unsigned(number_unsigned_t v) { return scalar([&] { builder_.number_unsigned(v); }); }
  bool number_float(number_float_t v, const string_t& s) { return scalar([&] { builder_.number_float(v, s); }); }
  bool string(string_t& v) { return scalar([&] { builder_.string(v); }); }
  bool binary(binary_t& v) { return scalar([&] { builder_.binary(v); }); }
  bool start_object(std::size_t n) { return open(true, [&] { builder_.start_object(n); }); }
  bool start_array(std::size_t n) { return open(false, [&] { builder_.start_array(n); }); }
  bool end_object() { return close([&] { builder_.end_object(); }); }
  bool end_array() { return close([&] { builder_.end_array(); }); }
  bool key(string_t& k) {
    if (building_) return builder_.key(k);
    if (depth_ == 1) member_ = applied_section(k);
    return true;
  }

  // Once the whole text is read: the sections it lacked are emptied, then the outcome.
  Result<void> finish() {
    for (const Section s : {kProducts, kPolicy, kCustomers, kUsers, kInventory}) {
      if (!applied_[s]) without_rows(s);
    }
    if (error_rank_ < kSections) return fail(error_);
    return {};
  }

 private:
  // The section a top-level key starts, when this is the key's last occurrence.
  int applied_section(const std::string& k) {
    for (int s = 0; s < kSections; ++s) {
      if (k == kRules[s].key) return ++seen_[s] == top_.occurrences[s] ? s : kNoSection;
    }
    return kNoSection;
  }
  bool at_row() const { return in_section_ && depth_ == 2; }

  template <class Forward>
  bool scalar(Forward forward) {
    if (building_ || at_row()) {
      forward();
      if (!builder_.building()) built();
    } else if (depth_ == 1 && member_ != kNoSection) {
      without_rows(static_cast<Section>(std::exchange(member_, kNoSection)));
    }
    return true;
  }
  template <class Forward>
  bool open(bool object, Forward forward) {
    if (!building_ && depth_ == 1 && member_ != kNoSection) {
      const auto s = static_cast<Section>(std::exchange(member_, kNoSection));
      if (s == kPolicy && object) {
        current_ = kPolicy;
        building_ = true;
      } else if (s != kPolicy && !object) {
        begin_section(s, true);
        in_section_ = true;
      } else {
        without_rows(s);
      }
    } else if (at_row()) {
      building_ = true;
    }
    if (building_) {
      forward();
    } else {
      ++depth_;
    }
    return true;
  }
  template <class Forward>
  bool close(Forward forward) {
    if (building_) {
      forward();
      if (!builder_.building()) built();
      return true;
    }
    --depth_;
    if (in_section_ && depth_ == 1) {
      in_section_ = false;
      end_section(current_);
    }
    return true;
  }

  bool live(Section s) const { return s < error_rank_; }
  void record(Section s, const Result<void>& r) {
    if (r.ok() || s >= error_rank_) return;
    error_ = r.error();
    error_rank_ = sqlite3_get_autocommit(cx_.db) ? -1 : s;
  }

  void begin_section(Section s, bool rows) {
    current_ = s;
    applied_[s] = true;
    if (s == kApprovers && !users_written_) return;  // they wait for the users
    if (live(s)) record(s, open_section(s, rows));
  }
  Result<void> open_section(Section s, bool rows) {
    if (kRules[s].emptied) TAVRIN_TRY(empty_tables(cx_, kRules[s].emptied));
    if (!rows) return {};
    if (s == kProducts) {
      TAVRIN_TRY_ASSIGN(auto st, prepare_product_statements(cx_.db));
      products_.emplace(std::move(st));
    } else {
      TAVRIN_TRY_ASSIGN(auto st, Reused::prepare(cx_.db, kRules[s].row_sql));
      row_.emplace(std::move(st));
    }
    return {};
  }
  void built() {
    building_ = false;
    json value = builder_.take_root();
    if (current_ == kPolicy) {
      write_policy(&value);
    } else if (current_ == kApprovers && !users_written_) {
      approvers_.push_back(std::move(value));
    } else if (live(current_)) {
      record(current_, current_ == kProducts ? insert_product(cx_, *products_, value)
                                             : kRules[current_].row(cx_, *row_, value));
    }
  }
  void end_section(Section s) {
    // Statements hold the connection's small-allocation slots: each section releases its own.
    products_.reset();
    row_.reset();
    if (s == kUsers) {
      users_written_ = true;
      write_waiting_approvers();
    }
  }
  void without_rows(Section s) {
    if (s == kPolicy) {
      write_policy(nullptr);
      return;
    }
    begin_section(s, false);
    end_section(s);
  }
  void write_policy(const json* policy) {
    applied_[kPolicy] = true;
    if (live(kPolicy)) record(kPolicy, write_payment_methods(cx_, policy));
  }
  void write_waiting_approvers() {
    std::vector<json> approvers = std::move(approvers_);
    approvers_.clear();
    if (approvers.empty() || !live(kApprovers)) return;
    record(kApprovers, [&]() -> Result<void> {
      TAVRIN_TRY_ASSIGN(auto st, Reused::prepare(cx_.db, kRules[kApprovers].row_sql));
      for (const json& approver : approvers) TAVRIN_TRY(upsert_approver(cx_, st, approver));
      return {};
    }());
  }

  Context& cx_;
  const TopLevel& top_;
  TreeBuilder builder_;
  std::size_t depth_ = 0;     // objects and arrays open, outside the value being built
  bool building_ = false;     // a row (or the policy) is being built
  bool in_section_ = false;   // inside the array of an applied section
  int member_ = kNoSection;   // the applied section whose value comes next
  Section current_ = kProducts;
  int seen_[kSections] = {};
  bool applied_[kSections] = {};
  bool users_written_ = false;
  std::vector<json> approvers_;  // read before the users
  std::optional<ProductStatements> products_;
  std::optional<Reused> row_;
  std::string error_;
  int error_rank_ = kSections;  // the rebuild-order rank of the failed section; -1 stops every write
};

// Restores the connection's settings for everyday work once the save's transaction has ended.
struct SettingsBack {
  sql::Connection& conn;
  std::int64_t cache_size;
  ~SettingsBack() {
    (void)conn.exec("PRAGMA foreign_keys = ON; PRAGMA cache_size = " + std::to_string(cache_size) + ";");
  }
};

// Everything before the sections: the save's settings, its transaction and the document row.
//
// For the save only: foreign keys are off, because every barcode and price row is written right
// after its own product in the same transaction, so the references hold by construction, and
// without the checks the tables are emptied in one step instead of row by row; and the page cache
// is 128 MiB instead of the connection's 2 MiB, so a catalogue-sized transaction (about 200 MiB of
// pages for 100,000 products and 50,000 customers) is spilled to the log and read back page by
// page as little as possible: on the encrypted store each page spilled costs an encryption, and
// each page read back a decryption. The cache grows only as far as the save needs and shrinks
// again when `settings_back` restores the connection's size, after the transaction ends, whatever
// its outcome.
Result<void> start_save(LocalDatabase& db, std::optional<SettingsBack>& settings_back,
                        std::optional<sql::Transaction>& tx, const std::string& terminal_id,
                        const std::string& payload_json, std::int64_t schema_version,
                        const std::string& generated_at) {
  std::int64_t cache_size = -2000;
  {
    TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), "PRAGMA cache_size"));
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (row) cache_size = st.int64(0);
  }
  settings_back.emplace(db.connection(), cache_size);
  TAVRIN_TRY(db.connection().exec("PRAGMA foreign_keys = OFF; PRAGMA cache_size = -131072;"));
  TAVRIN_TRY_ASSIGN(auto begun, sql::Transaction::begin(db.handle()));
  tx.emplace(std::move(begun));
  // The document text is bound without a copy; the statement is finalised before it can dangle.
  TAVRIN_TRY_ASSIGN(auto upsert, Reused::prepare(
      db.handle(),
      "INSERT INTO sync_snapshot (singleton, schema_version, terminal_id, payload_json, generated_at) "
      "VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT (singleton) DO UPDATE SET schema_version = excluded.schema_version, "
      "terminal_id = excluded.terminal_id, payload_json = excluded.payload_json, "
      "generated_at = excluded.generated_at, saved_at = CURRENT_TIMESTAMP"));
  upsert.integer(1, schema_version).text(2, terminal_id).text(3, payload_json).text(4, generated_at);
  return upsert.run();
}

}  // namespace

std::optional<std::string> value_string(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) {
    // Shortest text that reads back to the same double, in plain positional notation.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    return std::string(buf, end);
  }
  return std::nullopt;
}

Result<void> save_snapshot(LocalDatabase& db, const std::string& terminal_id, const std::string& payload_json) {
  if (json_text_depth(payload_json) > kMaxDocumentDepth) return fail(kSnapshotTooDeepMessage);
  const TopLevel top = scan_top_level(payload_json);
  const std::int64_t schema_version = integer_value(&top.schema_version).value_or(1);
  const std::string generated_at = top.generated_at.is_string() ? top.generated_at.get<std::string>() : std::string();
  const std::string tenant_id = top.tenant_id.is_string() ? top.tenant_id.get<std::string>() : std::string();

  // Declared in this order so the transaction ends (rolled back unless committed) before the
  // settings are restored.
  std::optional<SettingsBack> settings_back;
  std::optional<sql::Transaction> tx;
  const Result<void> started =
      start_save(db, settings_back, tx, terminal_id, payload_json, schema_version, generated_at);
  Context cx{db.handle(), tenant_id, generated_at, schema_version};
  // When the save could not start, the text is still read: a syntax error is the answer before any other.
  SectionWriter writer(cx, top, started.ok() ? std::nullopt : std::optional<std::string>(started.error()));
  try {
    json::sax_parse(payload_json, &writer);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  TAVRIN_TRY(writer.finish());
  TAVRIN_TRY(tx->commit());
  // The write-ahead log still holds earlier versions of the pages the replace rewrote (removed
  // customers among them) until later writes overwrite them: fold it into the main file, where
  // secure delete has zeroed them, and empty it. The snapshot is saved whatever this answers; a
  // log that cannot be emptied now (another reader) is emptied by a later checkpoint.
  (void)db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return {};
}

namespace {

void drop_pin_hashes(json& value) {
  if (value.is_object()) value.erase("pinHash");
  if (value.is_structured())
    for (json& inner : value) drop_pin_hashes(inner);
}

}  // namespace

std::string without_pin_hashes(std::string_view document) {
  std::string out;
  std::size_t copied = 0;
  visit_top_level(document, [&](const std::string& key, std::string_view value) {
    if (key != kRules[kApprovers].key || (value[0] != '[' && value[0] != '{')) return;
    json approvers = json::parse(value, nullptr, false);
    if (approvers.is_discarded()) return;
    drop_pin_hashes(approvers);
    const auto at = static_cast<std::size_t>(value.data() - document.data());
    out.append(document.substr(copied, at - copied));
    out += approvers.dump();
    copied = at + value.size();
  });
  out.append(document.substr(copied));
  return out;
}

Result<std::optional<std::string>> snapshot(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT payload_json FROM sync_snapshot WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return std::optional<std::string>();
  TAVRIN_TRY_ASSIGN(auto text, st.required_text(0));
  return std::optional<std::string>(std::move(text));
}

}  // namespace tavrin
