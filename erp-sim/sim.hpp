// The ERP stand-in's state and operations: organisation, sessions, catalogue, customers, cash
// sessions, sales, returns, fiscal requests, the sync batch protocol and the fault switches.
// Everything lives in memory behind one mutex; every public operation takes it for its whole run
// and either answers a JSON value or throws ApiError (status + operator message). The operations
// are defined one file per area (the comments below name them); sim.cpp holds loading and reset.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"

namespace erpsim {

struct Caller {
  std::string userId;
  std::string sessionId;
  std::string deviceId;  // x-device-id header, may be empty
};

struct LoginOutcome {
  json body;
  std::string sessionId;
  long long maxAgeSeconds = 0;
};

// A rule of the fault switch: the next `remaining` requests whose method and path match are failed
// with `status`/`message`, or only held back `delayMs` when `status` is 0.
struct FaultRule {
  std::string method;  // "" matches any
  std::string path;    // exact path, or prefix when it ends in "*"
  int remaining = 1;
  int status = 503;
  std::string message;
  int delayMs = 0;
  bool dropAnswer = false;  // serve the request, then answer `status` instead of its answer
};

struct FaultHit {
  int status = 0;
  std::string message;
  int delayMs = 0;
  bool dropAnswer = false;
};

struct SaleItem {
  std::string id, productId, variantId, unitId, warehouseId, sku, name, promotionId;
  double quantity = 0;
  Cents originalUnitPrice = 0, unitPrice = 0, originalTotal = 0, discountTotal = 0, finalTotal = 0;
  std::optional<Cents> manualUnitPrice;
};

struct SaleDiscount {
  std::string id, type, description, authorizationId, authorizedById, authorizedByName;
  double value = 0;
  Cents amount = 0;
};

struct SalePayment {
  std::string id, method, reference, idempotencyKey;
  Cents amount = 0, tendered = 0, change = 0;
  json metadata = json::object();
};

struct SaleReturn {
  std::string id, type, status, refundMethod, replacementSaleId, reason, createdAt;
  Cents amount = 0;
  std::vector<std::pair<std::string, double>> items;
};

struct FiscalRequest {
  std::string id, status, message, accessKey, number, series, protocol, requestedAt, authorizedAt, qrCodeText;
};

struct Sale {
  std::string id, number, status, origin, terminalId, businessUnitId, companyId, cashSessionId, salesChannelId,
      customerId, operatorId, createdAt, updatedAt, finalizedAt, cancelledAt, suspendReason, cancelReason;
  std::vector<std::string> sellerIds;
  std::vector<SaleItem> items;
  std::vector<SaleDiscount> discounts;
  std::vector<SalePayment> payments;
  std::vector<SaleReturn> returns;
  std::optional<FiscalRequest> fiscal;
  Cents originalSubtotal = 0, promotionDiscount = 0, manualDiscount = 0, total = 0, changeAmount = 0;
};

struct CashMovement {
  std::string id, type, reason, createdAt;
  Cents amount = 0;
};

struct CashSession {
  std::string id, status, terminalId, businessUnitId, warehouseId, operatorId, operatorName, registerId,
      registerName, openedAt, closedAt, note, origin;
  Cents opening = 0, counted = 0, difference = 0;
  std::vector<CashMovement> movements;
};

struct Options {
  int catalogueSize = 0;  // 0 keeps the demo catalogue
};

class Sim {
 public:
  Sim(json demoData, Options options);

  // Lines printed at start: demo logins, manager PINs and terminals.
  std::vector<std::string> startupSummary();

  // Authentication (auth.cpp). Session ids travel in the HttpOnly cookie; access tokens as bearer tokens.
  LoginOutcome login(const json& body);
  LoginOutcome refresh(const std::string& sessionId);
  void logout(const std::string& sessionId, const std::string& accessToken);
  Caller authenticate(const std::string& accessToken, const std::string& deviceId);

  // Organisation and terminal binding (organization.cpp).
  json companies(const Caller& c);
  json businessUnits(const Caller& c);
  json selectContext(const Caller& c, const json& body);
  json registerDevice(const Caller& c, const std::string& terminalId, const json& body);
  json deviceReset(const Caller& c, const json& body);
  json posContext(const Caller& c, const std::string& terminalId);
  json sellers(const Caller& c, const std::string& businessUnitId);

  // Offline snapshot and sync (sync.cpp).
  json syncBootstrap(const Caller& c, const std::string& terminalId);
  json syncEvents(const Caller& c, const json& body);
  json reprocess(const Caller& c, const std::string& eventId);

  // Cash sessions (cash.cpp).
  json currentCash(const Caller& c, const std::string& terminalId);
  json cashHistory(const Caller& c, const std::string& businessUnitId);
  json openCash(const Caller& c, const json& body);
  json cashMovement(const Caller& c, const std::string& sessionId, const std::string& kind, const json& body);
  json closeCash(const Caller& c, const std::string& sessionId, const json& body);
  json switchOperator(const Caller& c, const std::string& sessionId, const json& body);

  // Catalogue (catalog.cpp) and customers (customers.cpp).
  json searchProducts(const Caller& c, const std::string& query, const std::string& businessUnitId);
  json customers(const Caller& c, const std::string& query);
  json createCustomer(const Caller& c, const json& body);

  // Sales (sales.cpp).
  json createSale(const Caller& c, const json& body);
  json sale(const Caller& c, const std::string& saleId);
  json sales(const Caller& c, const std::string& businessUnitId, const std::string& status);
  json addItem(const Caller& c, const std::string& saleId, const json& body);
  json updateItem(const Caller& c, const std::string& saleId, const std::string& itemId, const json& body);
  json removeItem(const Caller& c, const std::string& saleId, const std::string& itemId);
  json setCustomer(const Caller& c, const std::string& saleId, const json& body);
  json setSellers(const Caller& c, const std::string& saleId, const json& body);
  json suspend(const Caller& c, const std::string& saleId, const json& body);
  json recover(const Caller& c, const std::string& saleId);
  json preSale(const Caller& c, const std::string& saleId);
  json finalize(const Caller& c, const std::string& saleId, const json& body);
  json cancel(const Caller& c, const std::string& saleId, const json& body);

  // Discounts (discounts.cpp), returns and exchanges (returns.cpp), receipts (fiscal.cpp).
  json authorizeDiscount(const Caller& c, const std::string& saleId, const json& body);
  json applyDiscount(const Caller& c, const std::string& saleId, const json& body);
  json createReturn(const Caller& c, const std::string& saleId, const json& body);
  json receipt(const Caller& c, const std::string& saleId);

  // Control switches, the /__sim/ endpoints (control.cpp; reset in sim.cpp).
  void reset();
  std::optional<FaultHit> takeFault(const std::string& method, const std::string& path);
  json addFault(const json& body);
  json clearFaults();
  json dropSyncResults(const json& body);
  json forceSyncOutcome(const json& body);
  json removeTerminal(const std::string& terminalId);
  json rebindTerminal(const std::string& terminalId, const json& body);
  json setTerminalStatus(const std::string& terminalId, const json& body);
  json expireSessions(const json& body);
  json setStock(const json& body);
  json setFiscalOutcome(const json& body);
  json setDeviceSequence(const std::string& deviceId, const json& body);
  json state();

 private:
  struct Session {
    std::string id, userId, companyId, businessUnitId;
    Clock::time_point expiresAt;
  };
  struct AccessToken {
    std::string sessionId;
    Clock::time_point expiresAt;
  };
  struct Idempotent {
    std::string operation, target;
    json request;  // the body the key was first used with
    json answer;
  };
  struct DiscountAuthorization {
    std::string id, saleId, approverId, approverName, reason, createdAt;
    double value = 0;
    bool used = false;
  };
  struct ForcedOutcome {
    std::string status, conflictCode, message;
    int remaining = 1;
  };
  struct AppliedEvent {
    std::string eventId, eventType, deviceId, terminalId, idempotencyKey, appliedAt, status;
    long long sequence = 0;
  };

  // sim.cpp
  void load();
  std::optional<json> idempotentAnswer(const std::string& operation, const std::string& key, const std::string& target,
                                       const json& body);
  void remember(const std::string& operation, const std::string& key, const std::string& target, const json& body,
                const json& answer);
  std::string requireKey(const json& body);

  // auth.cpp
  LoginOutcome issueToken(const Session& s);
  json userJson(const json& user) const;
  const json& userById(const std::string& id) const;
  const json* findUser(const std::string& id) const;
  std::string userName(const std::string& id) const;

  // organization.cpp
  json* findTerminal(const std::string& terminalId, json** businessUnit = nullptr);
  json& terminalOr404(const std::string& terminalId, json** businessUnit = nullptr);
  json& businessUnitOr404(const std::string& id);
  const json* findCompany(const std::string& id) const;

  // catalog.cpp and customers.cpp
  const json* findProduct(const std::string& id) const;
  json productJson(const json& product, bool withOfflinePrice) const;
  Cents productPrice(const json& product, const json* variant) const;
  json* findCustomer(const std::string& id);
  json customerJson(const json& customer) const;

  // cash.cpp
  json cashJson(const CashSession& s) const;
  Cents expectedCash(const CashSession& s) const;
  CashSession& cashOr404(const std::string& id);
  CashSession* openCashOf(const std::string& terminalId);

  // sales.cpp and fiscal.cpp
  Sale& saleOr404(const std::string& saleId);
  Sale& openSaleOr409(const std::string& saleId);
  void recompute(Sale& s);
  json saleJson(const Sale& s) const;
  std::string nextSaleNumber();
  void moveStock(const Sale& s, int direction);
  void validatePayments(Sale& s, const json& payments, bool online);
  FiscalRequest issueFiscal(Sale& s);

  // sync.cpp
  json applyEvent(const json& event, const Caller& c);
  void applySaleCompleted(const json& event);
  void applyCashOpened(const json& event);
  void applyCashMovement(const json& event, const std::string& type);

  std::mutex mu_;
  json pristine_;
  Options options_;
  json data_;
  std::map<std::string, std::string> approverHashes_;  // approver id -> scrypt hash
  std::map<std::string, std::size_t> productIndex_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, AccessToken> tokens_;
  std::map<std::string, Sale> sales_;
  std::vector<std::string> saleOrder_;
  std::map<std::string, CashSession> cash_;
  std::vector<std::string> cashOrder_;
  std::map<std::string, Idempotent> idempotency_;
  std::map<std::string, DiscountAuthorization> discountAuthorizations_;
  std::map<std::string, double> stock_;  // warehouse:product:variant|base -> available
  long long stockVersion_ = 1;
  long long saleCounter_ = 1000;
  long long fiscalCounter_ = 0;
  int pinFailures_ = 0;
  Clock::time_point pinBlockedUntil_{};
  std::map<std::string, long long> deviceSequence_;  // device id -> highest settled sequence
  std::map<std::string, AppliedEvent> eventsByKey_;   // idempotency key -> settled event
  std::map<std::string, std::string> eventKeyById_;   // event id -> idempotency key
  std::map<std::string, ForcedOutcome> forced_;
  bool dropNextBatch_ = false;
  std::set<std::string> dropEventIds_;
  std::vector<FaultRule> faults_;
  std::string fiscalOutcome_ = "AUTHORIZED";
  std::string fiscalMessage_;
  std::map<std::string, std::pair<std::string, std::string>> receiptCache_;  // sale id -> pdf, png (base64)
};

}  // namespace erpsim
