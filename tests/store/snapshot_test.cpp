/*
 * These tests drive the saving of a synced document: it is kept as text and also spread over seven
 * tables that the save empties and fills again. They save a document through the command, then
 * query the tables, the stored text and even the decrypted pages of the file. A save is all or
 * nothing, so the failure tests first save a good document and then check that it is still there
 * whole. Others pin how values are converted, which of several errors is reported, and what the
 * page gets to read. The expected rows are spelled out in full, so a change to a conversion rule
 * shows up here as a changed text.
 */
#include "store/snapshot.hpp"

#include <openssl/evp.h>

#include <functional>

#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Strings pass through untouched, spaces included. Numbers become plain decimals without an
// exponent and with no more digits than needed, so 1.0 gives "1" and 1.5e-7 gives "0.00000015".
// The largest unsigned and the smallest signed 64-bit integers must keep every digit, which a
// detour through double would lose. Booleans, null, objects and arrays have no text form and give
// nullopt.
TEST(ValueString, ConvertsStringsVerbatimAndNumbersToPlainShortestDecimals) {
  struct Case {
    const char* json_text;
    std::optional<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{
           {R"("12.90")", "12.90"},
           {R"(" 7 ")", " 7 "},
           {"12.9", "12.9"},
           {"0.1", "0.1"},
           {"10", "10"},
           {"-3", "-3"},
           {"1.0", "1"},
           {"18446744073709551615", "18446744073709551615"},
           {"-9223372036854775808", "-9223372036854775808"},
           {"1e21", "1000000000000000000000"},
           {"1.5e-7", "0.00000015"},
           {"123456.789", "123456.789"},
           {"true", std::nullopt},
           {"null", std::nullopt},
           {"{}", std::nullopt},
           {"[1]", std::nullopt},
       }) {
    EXPECT_EQ(value_string(json::parse(c.json_text)), c.expected) << c.json_text;
  }
}

class Snapshot : public CommandStore {
 protected:
  // The terminal travels as an argument of its own; the terminalId inside a document is not what
  // gets stored, and kDocument carries the value "ignored" to show that.
  Result<json> save(const std::string& payload, const std::string& terminal = "terminal-1") {
    return run("save_sync_snapshot", json{{"terminalId", terminal}, {"payloadJson", payload}});
  }
  std::int64_t count(const std::string& table) { return std::stoll(text("SELECT count(*) FROM " + table)); }
  // The saved document as kept, byte for byte (the page reads it through get_sync_snapshot without the
  // approvers' hashes).
  std::string stored() { return text("SELECT payload_json FROM sync_snapshot"); }
  // The seven tables rebuilt from a document, in a fixed order. sync_snapshot is left out because
  // its single row exists after any successful save. The tests that compare with seven zeros
  // depend on the length of this list, so a new table has to be added in both places.
  std::vector<std::int64_t> table_counts() {
    std::vector<std::int64_t> out;
    for (const char* t : {"synced_products", "synced_barcodes", "synced_prices", "payment_methods",
                          "essential_customers", "authorized_users", "reference_inventory"})
      out.push_back(count(t));
    return out;
  }
};

// One document that reaches most conversion rules. The barcodes of p1 include an empty code, a
// bare string and an entry with no code, all of which are skipped, and a numeric code, which is
// kept as text. The code 7891000000001 appears under p1 and p2. p3 has neither unit nor price. The
// payment methods hold a number and a null among the names, u1 is both user and approver, and the
// inventory has versions and variants of the wrong type.
const char* kDocument = R"({
  "schemaVersion": 4, "generatedAt": "2026-12-01T08:00:00Z", "tenantId": "tenant-1", "terminalId": "ignored",
  "products": [
    {"id": "p1", "sku": "SKU-1", "name": "Café 500g", "type": "SIMPLE", "baseUnitId": "un",
     "barcodes": [{"code": "7891000000001"}, {"code": "7891000000002", "unitId": "cx", "variantId": "v-x"},
                  {"code": ""}, "7891000000003", {"code": 7891000000004}, {"unitId": "un"}],
     "offlinePrice": 12.9},
    {"id": "p2", "sku": "SKU-2", "name": "Camiseta", "type": "VARIANT", "baseUnitId": "un",
     "barcodes": [{"code": "7891000000001"}],
     "variants": [{"id": "v1", "unitId": "pc", "barcodes": [{"code": "2000000000011"}]},
                  {"id": "v2", "barcodes": [{"code": "2000000000028", "unitId": "ignored"}]},
                  {"barcodes": [{"code": "2000000000035"}]}],
     "offlinePrice": "12.90"},
    {"id": "p3", "sku": "SKU-3", "name": "Sem preço", "type": "SIMPLE"}
  ],
  "policy": {"allowedPaymentMethods": ["CASH", 7, "PIX_MANUAL", null]},
  "customers": [{"id": "c1", "name": "Maria"}, {"id": "c2"}],
  "users": [{"id": "u1", "email": "gerente@example.com", "name": "Gerente"}, {"id": "u2", "email": "op@example.com", "name": "Operador"}],
  "discountApprovers": [{"id": "u1", "name": "Outro nome", "pinHash": "scrypt$x"}, {"id": "a9", "name": "Supervisora", "pinHash": "scrypt$y"}],
  "inventory": [{"warehouseId": "w1", "productId": "p1", "businessUnitId": "unit-1", "available": "5.000", "version": 7},
                {"warehouseId": "w1", "productId": "p2", "variantId": "v1", "available": 2.5, "version": 2.5},
                {"warehouseId": "w1", "productId": "p3", "variantId": 9}]
})";

// Each query below flattens one table into a single text, ordered by its key, so one comparison
// covers all of its rows. The inner SELECT does the ordering, and ifnull keeps a NULL from turning
// the whole row into NULL, showing it as a dash.
TEST_F(Snapshot, SaveRebuildsEveryTableByTheConversionRules) {
  ASSERT_TRUE(save(kDocument).ok());
  // A save alters these two settings while it runs; after a successful one they must be back at
  // their normal values.
  EXPECT_EQ(text("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(text("PRAGMA cache_size"), "-2000");
  EXPECT_EQ(text("PRAGMA foreign_key_check"), "<no row>");
  struct Check {
    const char* query;
    const char* expected;
  };
  // A variant's barcode takes the variant's unit or else the product's base unit, so the code of
  // v2 gets "un" and its own "ignored" is not used. For u1, email and name come from the users
  // section, while hash, permission and payload come from the approver entry. An inventory key
  // ends in "base" when no variant is given as text: variantId 9 yields w1:p3:base, with available
  // 0 and version 1 filling in for what is absent. The version 2.5 is no integer and becomes 1 as
  // well.
  for (const auto& c : std::vector<Check>{
           {"SELECT schema_version || '|' || terminal_id || '|' || generated_at FROM sync_snapshot",
            "4|terminal-1|2026-12-01T08:00:00Z"},
           {"SELECT group_concat(id || ':' || tenant_id || ':' || sku || ':' || product_type || ':' || unit_id || ':' || "
            "source_version || ':' || synced_at, ',') FROM (SELECT * FROM synced_products ORDER BY id)",
            "p1:tenant-1:SKU-1:SIMPLE:un:4:2026-12-01T08:00:00Z,p2:tenant-1:SKU-2:VARIANT:un:4:2026-12-01T08:00:00Z,"
            "p3:tenant-1:SKU-3:SIMPLE::4:2026-12-01T08:00:00Z"},
           // Code, product, variant, unit; the shared code belongs to the later product.
           {"SELECT group_concat(code || '>' || product_id || '/' || ifnull(variant_id, '-') || '/' || "
            "ifnull(unit_id, '-'), ',') FROM (SELECT * FROM synced_barcodes ORDER BY code)",
            "2000000000011>p2/v1/pc,2000000000028>p2/v2/un,2000000000035>p2/-/un,7891000000001>p2/-/un,"
            "7891000000002>p1/v-x/cx,7891000000004>p1/-/un"},
           {"SELECT payload_json FROM synced_barcodes WHERE code = '7891000000002'",
            R"({"code":"7891000000002","unitId":"cx","variantId":"v-x"})"},
           {"SELECT group_concat(price_key || '=' || price || '/' || price_table_id || '/' || unit_id || '/' || "
            "minimum_quantity || '/' || ifnull(promotional_price, '-'), ',') FROM (SELECT * FROM synced_prices ORDER BY "
            "price_key)",
            "offline:p1=12.9/offline-effective/un/1/-,offline:p2=12.90/offline-effective/un/1/-"},
           {"SELECT payload_json = (SELECT payload_json FROM synced_products WHERE id = 'p1') FROM synced_prices "
            "WHERE product_id = 'p1'",
            "1"},
           {"SELECT payload_json FROM synced_products WHERE id = 'p3'",
            R"({"id":"p3","sku":"SKU-3","name":"Sem preço","type":"SIMPLE"})"},
           {"SELECT group_concat(id || '/' || code || '/' || name || '/' || active || '/' || payload_json, ',') FROM "
            "(SELECT * FROM payment_methods ORDER BY id)",
            R"(CASH/CASH/CASH/1/{"code":"CASH"},PIX_MANUAL/PIX_MANUAL/PIX_MANUAL/1/{"code":"PIX_MANUAL"})"},
           {"SELECT group_concat(id || '/' || name || '/' || ifnull(document_hash, '-') || '/' || "
            "customer_group_ids_json, ',') FROM (SELECT * FROM essential_customers ORDER BY id)",
            "c1/Maria/-/[],c2//-/[]"},
           {"SELECT group_concat(id || '/' || email || '/' || name || '/' || ifnull(offline_credential_hash, '-') || '/' "
            "|| permissions_json, ',') FROM (SELECT * FROM authorized_users ORDER BY id)",
            R"(a9//Supervisora/scrypt$y/["sale.discount"],u1/gerente@example.com/Gerente/scrypt$x/["sale.discount"],)"
            R"(u2/op@example.com/Operador/-/[])"},
           {"SELECT payload_json FROM authorized_users WHERE id = 'u1'",
            R"({"id":"u1","name":"Outro nome","pinHash":"scrypt$x"})"},
           {"SELECT group_concat(balance_key || '/' || business_unit_id || '/' || ifnull(variant_id, '-') || '/' || "
            "available || '/' || source_version, ',') FROM (SELECT * FROM reference_inventory ORDER BY balance_key)",
            "w1:p1:base/unit-1/-/5.000/7,w1:p2:v1//v1/2.5/1,w1:p3:base//-/0/1"},
           {"SELECT count(DISTINCT tenant_id || synced_at) FROM (SELECT tenant_id, synced_at FROM synced_barcodes UNION "
            "ALL SELECT tenant_id, synced_at FROM reference_inventory UNION ALL SELECT tenant_id, synced_at FROM "
            "authorized_users)",
            "1"},
       }) {
    EXPECT_EQ(text(c.query), c.expected) << c.query;
  }
}

// schemaVersion counts only when written as an integer: 2.5, "3" and an absent member all give 1,
// and so does 2.0, which the parser reads as a floating-point number. A negative integer is
// accepted as it is. The same number has to reach source_version in the product rows.
TEST_F(Snapshot, SchemaVersionAndGeneratedAtFallBackWhenNotOfTheirType) {
  struct Case {
    const char* head;
    const char* version;
    const char* generated;
  };
  for (const auto& c : std::vector<Case>{{R"("schemaVersion": 2.5)", "1", "2026"},
                                         {R"("schemaVersion": "3")", "1", "2026"},
                                         {R"("schemaVersion": 2.0)", "1", "2026"},
                                         {R"("schemaVersion": -2)", "-2", "2026"},
                                         {R"("other": 1)", "1", "2026"}}) {
    const std::string doc = std::string("{") + c.head +
                            R"(, "generatedAt": "2026", "products": [{"id": "p", "sku": "s"}]})";
    ASSERT_TRUE(save(doc).ok()) << doc;
    EXPECT_EQ(text("SELECT schema_version FROM sync_snapshot"), c.version) << doc;
    EXPECT_EQ(text("SELECT source_version FROM synced_products"), c.version) << doc;
  }
  // Unlike ids and codes, generatedAt and tenantId are not converted from other types. A number or
  // a list in their place is stored as the empty text, and the rows inherit that.
  ASSERT_TRUE(save(R"({"generatedAt": 20261201, "tenantId": ["t"], "customers": [{"id": "c"}]})").ok());
  EXPECT_EQ(text("SELECT generated_at FROM sync_snapshot"), "");
  EXPECT_EQ(text("SELECT tenant_id || '|' || synced_at FROM essential_customers"), "|");
}

TEST_F(Snapshot, ADocumentWithoutSectionsEmptiesEveryTable) {
  ASSERT_TRUE(save(kDocument).ok());
  // Makes sure the tables were filled first, otherwise the zeros below would prove nothing.
  ASSERT_NE(table_counts(), std::vector<std::int64_t>(7, 0));
  // A section of the wrong JSON type counts as a section without rows and is not an error. The
  // previous document's rows go all the same, and the new terminal is recorded.
  ASSERT_TRUE(save(R"({"products": {"id": "not-an-array"}, "policy": []})", "terminal-2").ok());
  EXPECT_EQ(table_counts(), std::vector<std::int64_t>(7, 0));
  EXPECT_EQ(text("SELECT terminal_id FROM sync_snapshot"), "terminal-2");
}

TEST_F(Snapshot, ReadingAnswersNullThenTheSavedTextByteForByte) {
  EXPECT_TRUE(ok("get_sync_snapshot").is_null());
  // Odd spacing, an escaped letter beside a plain one, 1.50 and trailing blanks: parsing and
  // writing the document out again would change every one of these, so only the original text can
  // match.
  const std::string doc = "{ \"z\" : 1,\n  \"a\": \"ação \\u00e7\", \"n\": 1.50 }  ";
  ASSERT_TRUE(save(doc).ok());
  EXPECT_EQ(ok("get_sync_snapshot").get<std::string>(), doc);
  reopen();
  EXPECT_EQ(ok("get_sync_snapshot").get<std::string>(), doc);
}

// Covers the text function on its own, without a store. Only the value of discountApprovers is
// written anew, in compact form and without pinHash; everything around it keeps its spacing and
// number format. In the first case the blanks inside the approver list disappear while 1.50 stays.
// Names are compared after their escapes are resolved, but the escaped spelling of the outer key
// stays in the text. A pinHash under users is left in place.
TEST(SnapshotForThePage, DropsEveryApproversHashAndKeepsTheRestOfTheTextAsSaved) {
  struct Case {
    const char* name;
    std::string document, page;
  };
  const Case cases[] = {
      {"approvers' hashes dropped, other members byte for byte",
       "{ \"z\" : 1,\n \"discountApprovers\": [ {\"id\": \"m\", \"pinHash\": \"scrypt$x\", \"name\": \"Gê\"} ], \"n\": 1.50 }",
       "{ \"z\" : 1,\n \"discountApprovers\": [{\"id\":\"m\",\"name\":\"Gê\"}], \"n\": 1.50 }"},
      {"each occurrence of a repeated member",
       R"({"discountApprovers":[{"pinHash":"a"}],"x":0,"discountApprovers":[{"id":"b","pinHash":"b"}]})",
       R"({"discountApprovers":[{}],"x":0,"discountApprovers":[{"id":"b"}]})"},
      {"the member's name spelled with an escape",
       R"({"discount\u0041pprovers":[{"id":"m","pinHash":"a"}]})", R"({"discount\u0041pprovers":[{"id":"m"}]})"},
      {"the hash's name spelled with an escape, and repeated inside one approver",
       R"({"discountApprovers":[{"pin\u0048ash":"a","id":"m","pinHash":"b"}]})", R"({"discountApprovers":[{"id":"m"}]})"},
      {"a member named pinHash elsewhere is not the approvers'",
       R"({"users":[{"id":"u","pinHash":"kept"}],"discountApprovers":[]})",
       R"({"users":[{"id":"u","pinHash":"kept"}],"discountApprovers":[]})"},
      {"at any depth, whatever the member's form",
       R"({"discountApprovers":{"pinHash":"x","a":[{"pinHash":"y"}]},"more":[1]})",
       R"({"discountApprovers":{"a":[{}]},"more":[1]})"},
      {"no approvers", "[1, 2]", "[1, 2]"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_pin_hashes(c.document), c.page) << c.name;
}

// The earlier document must survive a refusal: the tests compare its text and the row counts after
// each bad input.
TEST_F(Snapshot, InvalidJsonIsRefusedWithTheParserTextAndChangesNothing) {
  ASSERT_TRUE(save(kDocument).ok());
  const auto counts = table_counts();
  for (const char* bad : {"", "{", "{\"products\": [}", "nul"}) {
    auto r = save(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // rfind with position 0 asks whether the message starts with the parser's prefix, without
    // pinning the rest of the wording.
    EXPECT_EQ(r.error().rfind("[json.exception.parse_error.", 0), 0u) << r.error();
    EXPECT_EQ(stored(), kDocument);
    EXPECT_EQ(table_counts(), counts);
  }
}

// Each document breaks a uniqueness rule of one table, and the store's own message is the answer.
// Everything from the save before must remain, including the row that describes it.
TEST_F(Snapshot, AUniquenessErrorAbortsTheWholeSaveAndKeepsThePreviousSnapshot) {
  ASSERT_TRUE(save(kDocument).ok());
  const auto counts = table_counts();
  const std::string products_before = text("SELECT group_concat(id || payload_json) FROM synced_products");
  // The save time, version and terminal of the current snapshot in one text. The failing saves
  // name another terminal, so a snapshot row replaced too early would differ.
  const std::string saved_at = text("SELECT saved_at || schema_version || terminal_id FROM sync_snapshot");
  struct Case {
    const char* doc;
    const char* error;
  };
  // Two products without a sku collide because a missing sku is stored as the empty text and so
  // both have the same one. The last case meets on a derived key: without a variant the key is
  // w:p:base, and a variant literally named "base" gives w:p:base too.
  for (const auto& c : std::vector<Case>{
           {R"({"products": [{"id": "x", "sku": "1"}, {"id": "y", "sku": "2"}, {"id": "x", "sku": "3"}]})",
            "UNIQUE constraint failed: synced_products.id"},
           {R"({"products": [{"id": "x", "sku": "1"}, {"id": "y", "sku": "1"}]})",
            "UNIQUE constraint failed: synced_products.tenant_id, synced_products.sku"},
           {R"({"products": [{"id": "x"}, {"id": "y"}]})",
            "UNIQUE constraint failed: synced_products.tenant_id, synced_products.sku"},
           {R"({"customers": [{"id": "c"}, {"id": "c"}]})", "UNIQUE constraint failed: essential_customers.id"},
           {R"({"users": [{"id": "u"}, {"id": "u"}]})", "UNIQUE constraint failed: authorized_users.id"},
           {R"({"policy": {"allowedPaymentMethods": ["CASH", "CASH"]}})", "UNIQUE constraint failed: payment_methods.id"},
           {R"({"inventory": [{"warehouseId": "w", "productId": "p"}, {"warehouseId": "w", "productId": "p", "variantId": "base"}]})",
            "UNIQUE constraint failed: reference_inventory.balance_key"},
       }) {
    auto r = save(c.doc, "terminal-9");
    ASSERT_FALSE(r.ok()) << c.doc;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(stored(), kDocument);
    EXPECT_EQ(text("SELECT saved_at || schema_version || terminal_id FROM sync_snapshot"), saved_at);
    EXPECT_EQ(table_counts(), counts);
    // Equal counts could hide replaced rows, so the contents of the products are compared as well.
    EXPECT_EQ(text("SELECT group_concat(id || payload_json) FROM synced_products"), products_before);
    EXPECT_EQ(text("PRAGMA foreign_keys"), "1");  // the save changes these two only while it runs
    EXPECT_EQ(text("PRAGMA cache_size"), "-2000");
  }
  // The store is usable afterwards: no transaction was left open.
  ASSERT_TRUE(save(R"({"customers": [{"id": "c"}]})").ok());
  EXPECT_EQ(count("essential_customers"), 1);
}

// The store file's pages as the key holder reads them: each 4096-byte page decrypted with the raw
// store key (AES-256-CBC; the last 80 bytes of a page hold its IV and HMAC; the first 16 bytes of
// page 1 are the salt and stay as they are). Free pages, and every frame a write-ahead log still
// holds (current or stale), are read like any other page.
std::string decrypted_pages(const std::string& file, std::size_t first_page_offset, std::size_t stride) {
  // The IV stands at the start of the reserved tail, at byte 4016 of the page, and the encrypted
  // part ends just before it.
  constexpr std::size_t kPage = 4096, kReserve = 80;
  const StoreKey key = test_key();
  std::string out;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The stride is separate from the page size because pages in the write-ahead log are set apart
  // by frame headers. A piece at the end that is shorter than a page is not read.
  for (std::size_t at = first_page_offset; at + kPage <= file.size(); at += stride) {
    const auto* page = reinterpret_cast<const unsigned char*>(file.data() + at);
    const std::size_t skip = at == 0 ? 16 : 0;  // the salt of the main file's first page
    const unsigned char* iv = page + kPage - kReserve;
    unsigned char plain[kPage];
    int n = 0, tail = 0;
    // Each page is encrypted on its own with its own IV, so the context is set up afresh every
    // time round and no page depends on the one before.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    // Has to follow the set-up above and come before any data. The pages carry no padding; with
    // padding on, the final call would hold back the last block and try to check it as padding.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // The length is 4096 - 80 = 4016 bytes, or 4000 on the first page after its 16 bytes of salt.
    // Both are whole multiples of the 16-byte AES block, as unpadded CBC requires.
    EVP_DecryptUpdate(ctx, plain, &n, page + skip, static_cast<int>(kPage - kReserve - skip));
    EVP_DecryptFinal_ex(ctx, plain + n, &tail);
    out.append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(n + tail));
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Builds a document whose customers all carry the given mark in id, name and document number,
// counted from 0. customers_document("MANTIDO", 20) therefore ends with MANTIDO-documento-19. The
// mark lets the page scan tell the rows of one save from those of another.
std::string customers_document(const std::string& mark, int count) {
  json doc = {{"generatedAt", mark}, {"customers", json::array()}, {"users", json::array()}};
  for (int i = 0; i < count; ++i) {
    doc["customers"].push_back({{"id", mark + "-" + std::to_string(i)},
                                {"name", "Cliente " + mark + " " + std::to_string(i)},
                                {"document", mark + "-documento-" + std::to_string(i)}});
  }
  return doc.dump();
}

// A replace leaves no readable trace of the customers it removed: neither in the pages the new
// rows reuse nor in the pages it frees (the store keeps them on its free list), neither in the
// normalised tables nor in the stored document, once the store is closed. The
// encrypted store runs with secure delete, which overwrites every freed page with zeros; the
// control case turns it off for one save and finds the removed names, so the scan can see them.
TEST_F(Snapshot, AReplaceLeavesNoReadableTraceOfRemovedCustomersInAnyPage) {
  EXPECT_EQ(text("PRAGMA secure_delete"), "1");
  // The control round runs second, on the same store. It has to find what the first round must
  // not, which shows that the scan can see removed rows at all.
  for (const bool secure_delete : {true, false}) {
    SCOPED_TRACE(secure_delete ? "secure delete on" : "secure delete off (control)");
    // Each round has its own mark, so rows left over from one round cannot be taken for rows of
    // the other.
    const std::string removed = secure_delete ? "REMOVIDO" : "APAGADO";
    // Three thousand customers fill many pages; the twenty that replace them need few, so most of
    // those pages end up free instead of being written over by new rows.
    ASSERT_TRUE(save(customers_document(removed, 3000)).ok());
    // Switched off only around the replace being measured. Switching it on again afterwards does
    // not clean pages that were already freed, so the control still finds its rows.
    if (!secure_delete) exec("PRAGMA secure_delete = OFF");
    ASSERT_TRUE(save(customers_document("MANTIDO", 20)).ok());
    if (!secure_delete) exec("PRAGMA secure_delete = ON");
    // Without free pages the scan would only cover live data and the result would say nothing
    // about removed rows.
    ASSERT_GT(std::stoll(text("PRAGMA freelist_count")), 20);  // the removed rows' pages are free now

    // Both while the store is still open (the write-ahead log is emptied once the replace commits,
    // so no earlier version of a rewritten page waits there) and after closing it.
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(closed ? "closed" : "open");
      if (closed) reopen();
      std::string pages = decrypted_pages(read_file_bytes(path), 0, 4096);
      const std::string wal = read_file_bytes(path.string() + "-wal");
      // A write-ahead log starts with a 32-byte header and puts 24 bytes before each page. The
      // first page image is at offset 56 and the next ones follow every 4120 bytes. A log of 32
      // bytes or less contains no frame.
      if (wal.size() > 32) pages += decrypted_pages(wal, 32 + 24, 24 + 4096);
      // The last kept customer must be readable. A wrong key or offset would make every page
      // noise, and the absence of the removed names would then mean nothing.
      ASSERT_NE(pages.find("MANTIDO-documento-19"), std::string::npos) << "the scan must read the kept rows";
      // One comparison serves both rounds: the removed document numbers must be absent with secure
      // delete on and present with it off.
      EXPECT_EQ(pages.find(removed + "-documento-") != std::string::npos, !secure_delete);
    }
  }
}


// Every row of the snapshot tables with every column and its rowid, in rowid order, NULL told apart
// from the empty text; the document row without its text and save time.
std::string stored_rows(const std::function<std::string(const std::string&)>& text) {
  // The query function is passed in because text() belongs to the fixture and this is a free
  // function.
  std::string out;
  for (const std::string table : {"sync_snapshot", "synced_products", "synced_barcodes", "synced_prices", "payment_methods",
                                  "essential_customers", "authorized_users", "reference_inventory"}) {
    // The first query writes part of the second: from the table's own columns it builds an
    // expression such as quote(a) || '|' || quote(b). A column added to a table is thus included
    // without a change here, and the expected rows have to grow with it. quote() shows NULL as the
    // bare word and an empty text as ''. The two excluded names are dropped for sync_snapshot
    // only; the other tables keep their payload_json.
    const std::string columns = text("SELECT group_concat('quote(' || name || ')', ' || ''|'' || ') FROM pragma_table_info('" +
                                     table + "') WHERE name NOT IN ('saved_at', 'payload_json') OR '" + table +
                                     "' <> 'sync_snapshot'");
    // group_concat over no rows is NULL, and joining NULL to the line break would lose the entire
    // text. The ifnull makes an empty table appear as its name followed by an empty line.
    out += table + ":\n" +
           text("SELECT ifnull(group_concat(rowid || '|' || r, char(10)), '') || char(10) FROM (SELECT rowid, " + columns +
                " AS r FROM " + table + " ORDER BY rowid)");
  }
  return out;
}

// Documents that use every conversion rule and every top-level arrangement the save accepts:
// sections and scalars in any order (the scalars after the sections), repeated top-level keys (the
// last occurrence is the one applied, whatever its type), keys written with escapes, the same names
// nested deeper or inside strings (not top-level members), repeated keys inside rows (first
// position, last value), scalar rows, discount approvers before the users, a byte order mark.
const std::vector<std::string>& arranged_documents() {
  static const std::vector<std::string> docs{
      "\xEF\xBB\xBF " R"({"schemaVersion": 9, "tenantId": "wrong-tenant",
 "discountApprovers": [{"id": "u1", "name": "Outro nome", "pinHash": "scrypt$x"},
                       {"id": "a9", "name": "Supervisora", "pinHash": "scrypt$y", "pinHash": "scrypt$z"}, {"id": "a8", "pinHash": 77}],
 "products": [{"id": "old", "sku": "OLD"}],
 "meta": {"tenantId": "nested", "products": [{"id": "nested", "sku": "N"}], "note": "a \"tenantId\": \"x\" }{[ \\"},
 "users": [{"id": "u1", "email": "gerente@example.com", "name": "Gerente"},
           {"id": "u2", "email": "op@example.com", "name": "Operador", "name": "Operador 2", "email": null}],
 "inventory": [{"warehouseId": "old", "productId": "old"}],
 "pro\u0064ucts": [
   {"id": "p1", "sku": "SKU-1", "name": "Caf\u00e9 {500g} [\"x\"]", "type": "SIMPLE", "baseUnitId": "un", "sku": "SKU-1b",
    "barcodes": [{"code": "7891000000001", "unitId": "x", "unitId": "cx2"}, {"code": "7891000000002", "unitId": "cx", "variantId": "v-x"},
                 {"code": ""}, "7891000000003", {"code": 7891000000004}, {"unitId": "un"}, {"code": 1.5, "variantId": 3}],
    "offlinePrice": 12.9,
    "extra": {"b": 1, "a": [1.0, 1e2, -0, 1E-3, 18446744073709551615, -9223372036854775808, true, null, "\u0041\n\t\"\\\/"],
              "b": {"z": 1, "z": {"y": [[], {}]}}}},
   {"id": "p2", "sku": "SKU-2", "name": "Camiseta", "type": "VARIANT", "baseUnitId": "un",
    "barcodes": [{"code": "7891000000001"}],
    "variants": [{"id": "v1", "unitId": "pc", "barcodes": [{"code": "2000000000011"}]},
                 {"id": 42, "barcodes": [{"code": "2000000000028", "unitId": 5}]},
                 {"barcodes": [{"code": "2000000000035"}], "barcodes": [{"code": "2000000000042"}]}, "v-scalar"],
    "offlinePrice": "12.90"},
   {"id": "p3", "sku": "SKU-3", "name": "Sem preço", "type": "SIMPLE", "baseUnitId": 7, "offlinePrice": 0.1, "offlinePrice": 100},
   {"id": 4, "sku": 4.25, "offlinePrice": null},
   "scalar-product"],
 "policy": {"allowedPaymentMethods": ["IGNORED"]},
 "customers": [{"id": "c-old"}],
 "inventory": [{"warehouseId": "w1", "productId": "p1", "businessUnitId": "unit-1", "available": "5.000", "version": 7},
               {"warehouseId": "w1", "productId": "p2", "variantId": "v1", "available": 2.5, "version": 2.5},
               {"warehouseId": "w1", "productId": "p3", "variantId": 9, "version": 18446744073709551615},
               {"warehouseId": 3, "productId": "p4", "available": 1e21, "version": -3, "version": 5},
               "scalar-item"],
 "customers": {"rows": [{"id": "c-object"}]},
 "policy": {"allowedPaymentMethods": ["X"], "maxOfflineHours": 72,
            "allowedPaymentMethods": ["CASH", 7, "PIX_MANUAL", null, "PIX\u005fQR"]},
 "generatedAt": "2026-12-01T08:00:00Z",
 "tenant\u0049d": "tenant-1", "schemaVersion": 4
} )",
      R"({"customers": "not yet", "discountApprovers": [{"id": "a1", "name": "Só aprovador", "pinHash": "h"}, "scalar-approver"],
 "customers": [{"id": "c1", "name": "Maria", "name": "Maria José", "document": "1"}, {"id": "c2"}, {"name": 5, "id": 12},
               "scalar-customer"],
 "schemaVersion": 2.0, "generatedAt": 20261201, "tenantId": {"id": "t"}})",
      R"({"policy": ["CASH"], "users": {"u": 1}, "products": "none", "inventory": null, "discountApprovers": {"id": "x"},
 "customers": [], "generatedAt": ["2026"]})",
      R"( [{"products": [{"id": "p", "sku": "s"}]}, {"tenantId": "t"}] )",
      R"("texto")",
  };
  return docs;
}

// What the save stores for each of arranged_documents(), column by column (stored_rows), after a
// full document was saved before it: tables the document leaves without rows are empty.
const std::vector<std::string>& arranged_rows() {
  // Shared by the last three documents. The snapshot row reads rowid, key, schema version,
  // terminal and generation time: the version falls back to 1 and the time to the empty text,
  // while the terminal comes from the command's argument.
  static const std::string kNoRows =
      "sync_snapshot:\n1|1|1|'terminal-2'|''\nsynced_products:\n\nsynced_barcodes:\n\nsynced_prices:\n\n"
      "payment_methods:\n\nessential_customers:\n\nauthorized_users:\n\nreference_inventory:\n\n";
  // Long rows are cut into several raw literals that the compiler joins; a row ends only where a
  // "\n" literal follows. Code 7891000000001 keeps rowid 1 although p2 owns it in the end, so a
  // repeated code updates its row in place instead of deleting and inserting it. Payloads are
  // written out anew, with 1e2 as 100.0 and an escaped letter as the letter itself. The version
  // 18446744073709551615 does not fit a signed 64-bit column and becomes 1. A numeric id on a
  // variant gives '42', but a numeric variantId on a barcode gives NULL.
  static const std::vector<std::string> rows{
      R"~(sync_snapshot:)~" "\n"
      R"~(1|1|4|'terminal-2'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(synced_products:)~" "\n"
      R"~(1|'p1'|'tenant-1'|'SKU-1b'|'Café {500g} ["x"]'|'SIMPLE'|'un'|'{"id":"p1","sku":"SKU-1b","name":")~"
      R"~(Café {500g} [\"x\"]","type":"SIMPLE","baseUnitId":"un","barcodes":[{"code":"7891000000001","unit)~"
      R"~(Id":"cx2"},{"code":"7891000000002","unitId":"cx","variantId":"v-x"},{"code":""},"7891000000003",)~"
      R"~({"code":7891000000004},{"unitId":"un"},{"code":1.5,"variantId":3}],"offlinePrice":12.9,"extra":{)~"
      R"~("b":{"z":{"y":[[],{}]}},"a":[1.0,100.0,0,0.001,18446744073709551615,-9223372036854775808,true,nu)~"
      R"~(ll,"A\n\t\"\\/"]}}'|4|'2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(2|'p2'|'tenant-1'|'SKU-2'|'Camiseta'|'VARIANT'|'un'|'{"id":"p2","sku":"SKU-2","name":"Camiseta",)~"
      R"~("type":"VARIANT","baseUnitId":"un","barcodes":[{"code":"7891000000001"}],"variants":[{"id":"v1",)~"
      R"~("unitId":"pc","barcodes":[{"code":"2000000000011"}]},{"id":42,"barcodes":[{"code":"2000000000028)~"
      R"~(","unitId":5}]},{"barcodes":[{"code":"2000000000042"}]},"v-scalar"],"offlinePrice":"12.90"}'|4|')~"
      R"~(2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(3|'p3'|'tenant-1'|'SKU-3'|'Sem preço'|'SIMPLE'|'7'|'{"id":"p3","sku":"SKU-3","name":"Sem preço",)~"
      R"~("type":"SIMPLE","baseUnitId":7,"offlinePrice":100}'|4|'2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(4|'4'|'tenant-1'|'4.25'|''|''|''|'{"id":4,"sku":4.25,"offlinePrice":null}'|4|'2026-12-01T08:00:0)~"
      R"~(0Z'|NULL)~" "\n"
      R"~(5|''|'tenant-1'|''|''|''|''|'"scalar-product"'|4|'2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(synced_barcodes:)~" "\n"
      R"~(1|'7891000000001'|'tenant-1'|'p2'|NULL|'un'|'{"code":"7891000000001"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(2|'7891000000002'|'tenant-1'|'p1'|'v-x'|'cx'|'{"code":"7891000000002","unitId":"cx","variantId":)~"
      R"~("v-x"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(3|'7891000000004'|'tenant-1'|'p1'|NULL|'un'|'{"code":7891000000004}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(4|'1.5'|'tenant-1'|'p1'|NULL|'un'|'{"code":1.5,"variantId":3}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(5|'2000000000011'|'tenant-1'|'p2'|'v1'|'pc'|'{"code":"2000000000011"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(6|'2000000000028'|'tenant-1'|'p2'|'42'|'un'|'{"code":"2000000000028","unitId":5}'|'2026-12-01T08)~"
      R"~(:00:00Z')~" "\n"
      R"~(7|'2000000000042'|'tenant-1'|'p2'|NULL|'un'|'{"code":"2000000000042"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(synced_prices:)~" "\n"
      R"~(1|'offline:p1'|'tenant-1'|'offline-effective'|'p1'|NULL|'un'|'1'|'12.9'|NULL|NULL|NULL|'{"id":"p)~"
      R"~(1","sku":"SKU-1b","name":"Café {500g} [\"x\"]","type":"SIMPLE","baseUnitId":"un","barcodes":[{"c)~"
      R"~(ode":"7891000000001","unitId":"cx2"},{"code":"7891000000002","unitId":"cx","variantId":"v-x"},{")~"
      R"~(code":""},"7891000000003",{"code":7891000000004},{"unitId":"un"},{"code":1.5,"variantId":3}],"of)~"
      R"~(flinePrice":12.9,"extra":{"b":{"z":{"y":[[],{}]}},"a":[1.0,100.0,0,0.001,18446744073709551615,-9)~"
      R"~(223372036854775808,true,null,"A\n\t\"\\/"]}}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(2|'offline:p2'|'tenant-1'|'offline-effective'|'p2'|NULL|'un'|'1'|'12.90'|NULL|NULL|NULL|'{"id":")~"
      R"~(p2","sku":"SKU-2","name":"Camiseta","type":"VARIANT","baseUnitId":"un","barcodes":[{"code":"7891)~"
      R"~(000000001"}],"variants":[{"id":"v1","unitId":"pc","barcodes":[{"code":"2000000000011"}]},{"id":4)~"
      R"~(2,"barcodes":[{"code":"2000000000028","unitId":5}]},{"barcodes":[{"code":"2000000000042"}]},"v-s)~"
      R"~(calar"],"offlinePrice":"12.90"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(3|'offline:p3'|'tenant-1'|'offline-effective'|'p3'|NULL|'7'|'1'|'100'|NULL|NULL|NULL|'{"id":"p3")~"
      R"~(,"sku":"SKU-3","name":"Sem preço","type":"SIMPLE","baseUnitId":7,"offlinePrice":100}'|'2026-12-0)~"
      R"~(1T08:00:00Z')~" "\n"
      R"~(payment_methods:)~" "\n"
      R"~(1|'CASH'|'tenant-1'|'CASH'|'CASH'|1|'{"code":"CASH"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(2|'PIX_MANUAL'|'tenant-1'|'PIX_MANUAL'|'PIX_MANUAL'|1|'{"code":"PIX_MANUAL"}'|'2026-12-01T08:00:)~"
      R"~(00Z')~" "\n"
      R"~(3|'PIX_QR'|'tenant-1'|'PIX_QR'|'PIX_QR'|1|'{"code":"PIX_QR"}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(essential_customers:)~" "\n"
      R"~()~" "\n"
      R"~(authorized_users:)~" "\n"
      R"~(1|'u1'|'tenant-1'|'gerente@example.com'|'Gerente'|'scrypt$x'|'["sale.discount"]'|NULL|'{"id":"u1)~"
      R"~(","name":"Outro nome","pinHash":"scrypt$x"}'|'2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(2|'u2'|'tenant-1'|''|'Operador 2'|NULL|'[]'|NULL|'{"id":"u2","email":null,"name":"Operador 2"}'|)~"
      R"~('2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(3|'a9'|'tenant-1'|''|'Supervisora'|'scrypt$z'|'["sale.discount"]'|NULL|'{"id":"a9","name":"Super)~"
      R"~(visora","pinHash":"scrypt$z"}'|'2026-12-01T08:00:00Z'|NULL)~" "\n"
      R"~(4|'a8'|'tenant-1'|''|''|'77'|'["sale.discount"]'|NULL|'{"id":"a8","pinHash":77}'|'2026-12-01T08:)~"
      R"~(00:00Z'|NULL)~" "\n"
      R"~(reference_inventory:)~" "\n"
      R"~(1|'w1:p1:base'|'tenant-1'|'unit-1'|'w1'|'p1'|NULL|'5.000'|7|'{"warehouseId":"w1","productId":"p1)~"
      R"~(","businessUnitId":"unit-1","available":"5.000","version":7}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(2|'w1:p2:v1'|'tenant-1'|''|'w1'|'p2'|'v1'|'2.5'|1|'{"warehouseId":"w1","productId":"p2","variant)~"
      R"~(Id":"v1","available":2.5,"version":2.5}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(3|'w1:p3:base'|'tenant-1'|''|'w1'|'p3'|NULL|'0'|1|'{"warehouseId":"w1","productId":"p3","variant)~"
      R"~(Id":9,"version":18446744073709551615}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(4|'3:p4:base'|'tenant-1'|''|'3'|'p4'|NULL|'1000000000000000000000'|5|'{"warehouseId":3,"productI)~"
      R"~(d":"p4","available":1e+21,"version":5}'|'2026-12-01T08:00:00Z')~" "\n"
      R"~(5|'::base'|'tenant-1'|''|''|''|NULL|'0'|1|'"scalar-item"'|'2026-12-01T08:00:00Z')~" "\n",
      R"~(sync_snapshot:)~" "\n"
      R"~(1|1|1|'terminal-2'|'')~" "\n"
      R"~(synced_products:)~" "\n"
      R"~()~" "\n"
      R"~(synced_barcodes:)~" "\n"
      R"~()~" "\n"
      R"~(synced_prices:)~" "\n"
      R"~()~" "\n"
      R"~(payment_methods:)~" "\n"
      R"~()~" "\n"
      R"~(essential_customers:)~" "\n"
      R"~(1|'c1'|''|NULL|'Maria José'|'[]'|'{"id":"c1","name":"Maria José","document":"1"}'|''|NULL)~" "\n"
      R"~(2|'c2'|''|NULL|''|'[]'|'{"id":"c2"}'|''|NULL)~" "\n"
      R"~(3|'12'|''|NULL|'5'|'[]'|'{"name":5,"id":12}'|''|NULL)~" "\n"
      R"~(4|''|''|NULL|''|'[]'|'"scalar-customer"'|''|NULL)~" "\n"
      R"~(authorized_users:)~" "\n"
      R"~(1|'a1'|''|''|'Só aprovador'|'h'|'["sale.discount"]'|NULL|'{"id":"a1","name":"Só aprovador","pinH)~"
      R"~(ash":"h"}'|''|NULL)~" "\n"
      R"~(2|''|''|''|''|NULL|'["sale.discount"]'|NULL|'"scalar-approver"'|''|NULL)~" "\n"
      R"~(reference_inventory:)~" "\n"
      R"~()~" "\n",
      kNoRows, kNoRows, kNoRows,
  };
  return rows;
}

TEST_F(Snapshot, EveryColumnOfEveryRowFollowsTheLastValueOfEachKeyWhateverTheOrderOfTheDocument) {
  // The two lists are matched by position, so a document added to one needs its rows at the same
  // place in the other.
  ASSERT_EQ(arranged_documents().size(), arranged_rows().size());
  for (std::size_t i = 0; i < arranged_documents().size(); ++i) {
    const std::string& doc = arranged_documents()[i];
    // Refilled before each document, so a table the new save failed to empty would show rows from
    // kDocument. It also makes every comparison start from the same state, whichever document ran
    // before.
    ASSERT_TRUE(save(kDocument).ok());
    auto r = save(doc, "terminal-2");
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << doc;
    // Rowids are part of the text, which pins the order in which rows were inserted and not only
    // their values.
    EXPECT_EQ(stored_rows([this](const std::string& q) { return text(q); }), arranged_rows()[i]) << doc;
    // The tables follow the last value of each key, but the kept text is the document as it came,
    // repeated keys and byte order mark included.
    EXPECT_EQ(stored(), doc);
  }
}

// A document of `products` valid rows (ids p0, p1 …) followed by `tail`, which closes it or not.
std::string products_then(int products, const std::string& head_rows, const std::string& tail) {
  // The array and the root object are left open; the tail has to supply "]}" for a valid document.
  // head_rows go before the generated products, so a fault placed there is met first.
  std::string doc = R"({"tenantId": "t", "products": [)" + head_rows;
  for (int i = 0; i < products; ++i) {
    // The first generated row needs a comma only when head rows stand before it; the later ones
    // always do.
    doc += (i || !head_rows.empty() ? "," : "") + json{{"id", "p" + std::to_string(i)}, {"sku", "s" + std::to_string(i)}}.dump();
  }
  return doc + tail;
}

// A syntax error is found wherever it is, even after thousands of rows were already written, and
// it is the answer even when an earlier row broke a constraint: the parser's own text, nothing kept.
TEST_F(Snapshot, ASyntaxErrorAnywhereIsTheAnswerAndNothingIsKept) {
  ASSERT_TRUE(save(kDocument).ok());
  const auto counts = table_counts();
  // Two products with the same id. Standing ahead of three thousand good rows, they break a
  // constraint long before the reader can reach the syntax error at the end.
  const std::string duplicate = R"({"id": "d", "sku": "1"}, {"id": "d", "sku": "2"})";
  for (const std::string& bad : {
           products_then(3000, "", R"(], "customers": [{"id": "c"}])"),                // the root never closes
           products_then(3000, duplicate, R"(], "customers": [{"id": "c"}])"),         // and a duplicate id before it
           products_then(3000, duplicate, R"(], "customers": [{"id": "c"} }, "users": [])"),
           products_then(3000, "", R"(], "customers": [{"id": "c", "name": "\u00"}]})"),  // a broken escape
           products_then(3000, "", "], \"customers\": [{\"id\": \"c\", \"name\": \"\xC3\"}]}"),  // invalid UTF-8
           products_then(3000, duplicate, R"(]} ,)"),                                  // text after the document
       }) {
    // The expected message is taken from parsing the same text directly, position included, so the
    // test does not depend on the parser's wording. It also requires that the save reports
    // positions as for the whole document, even if it reads it in parts.
    std::string parser_error;
    try {
      const json parsed = json::parse(bad);
      ADD_FAILURE() << "the parser accepted " << parsed.dump().substr(0, 60);
    } catch (const json::parse_error& e) {
      parser_error = e.what();
    }
    // If the parser took the document after all, the expected text is empty and the test stops
    // here instead of comparing with nothing.
    ASSERT_FALSE(parser_error.empty()) << bad.substr(bad.size() - 60);
    auto r = save(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), parser_error);
    EXPECT_EQ(stored(), kDocument);
    EXPECT_EQ(table_counts(), counts);
    // The two settings joined: foreign_keys "1" followed by cache_size "-2000". They must be
    // restored even when the save fails late.
    EXPECT_EQ(text("PRAGMA foreign_keys") + text("PRAGMA cache_size"), "1-2000");
  }
  ASSERT_TRUE(save(products_then(3, "", "]}")).ok());  // no transaction was left open
  // Exactly the three new rows: none of the thousands written by the failed saves came back with
  // this commit.
  EXPECT_EQ(count("synced_products"), 3);
}

// When rows of several sections break constraints, the error reported is that of the section
// rebuilt first (products, payment methods, customers, users, discount approvers, inventory),
// wherever the sections stand in the document.
TEST_F(Snapshot, OfSeveralBrokenSectionsTheFirstInRebuildOrderIsReported) {
  ASSERT_TRUE(save(kDocument).ok());
  const auto counts = table_counts();
  struct Case {
    const char* doc;
    const char* error;
  };
  // In each case the section that must be reported stands after another broken or unrelated one in
  // the text. The second has faults in inventory, users and payment methods in that order, yet
  // payment methods are rebuilt first and so give the error. The third drops the policy, which
  // leaves the users ahead of the inventory.
  for (const auto& c : std::vector<Case>{
           {R"({"customers": [{"id": "c"}, {"id": "c"}], "products": [{"id": "x", "sku": "1"}, {"id": "x", "sku": "2"}]})",
            "UNIQUE constraint failed: synced_products.id"},
           {R"({"inventory": [{"warehouseId": "w", "productId": "p"}, {"warehouseId": "w", "productId": "p"}],
                "users": [{"id": "u"}, {"id": "u"}], "policy": {"allowedPaymentMethods": ["PIX", "PIX"]}})",
            "UNIQUE constraint failed: payment_methods.id"},
           {R"({"inventory": [{"warehouseId": "w", "productId": "p"}, {"warehouseId": "w", "productId": "p"}],
                "users": [{"id": "u"}, {"id": "u"}]})",
            "UNIQUE constraint failed: authorized_users.id"},
           {R"({"users": [{"id": "u"}], "inventory": [{"warehouseId": "w", "productId": "p"}, {"warehouseId": "w", "productId": "p"}],
                "customers": [{"id": "c"}, {"id": "c"}, {"id": "c"}]})",
            "UNIQUE constraint failed: essential_customers.id"},
       }) {
    auto r = save(c.doc, "terminal-9");
    ASSERT_FALSE(r.ok()) << c.doc;
    // The error alone shows the order, since each table's constraint has a message of its own.
    EXPECT_EQ(r.error(), c.error) << c.doc;
    // Sections that were rebuilt without a fault before the broken one must be undone with it, so
    // text and counts are those of the first save.
    EXPECT_EQ(stored(), kDocument);
    EXPECT_EQ(table_counts(), counts);
  }
}

}  // namespace
}  // namespace tavrin
