#pragma once
// E-invoices: the JSON of the invoice registration portal's schema (version 1.1) for an issued
// B2B or export invoice or a credit note on one, checked before it is handed out; and the portal's
// answer (IRN, acknowledgement, signed QR code) kept against the document. Behind the setting
// `einvoice_enabled`, off by default: the duty applies above a turnover threshold.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_text.hpp"

namespace plovex {

class Database;
class Connection;

// The e-invoice JSON of a document. Throws ValidationError naming the field and what to do
// ("BuyerDtls.Pin: set the customer's PIN code (6 digits)") for anything the portal would refuse.
Record einvoice_json(Database& db, std::int64_t doc_id);

// Stores the portal's answer for a document: `Irn` (64 hexadecimal characters), `AckNo`, `AckDt`
// and `SignedQRCode`. Once registered the number is never recycled. Throws ValidationError for an
// answer that is not one, or for a document already registered.
Record record_einvoice_registration(Database& db, std::int64_t doc_id, const Record& answer,
                                    const std::string& username);

// The registration of a document, when it has one: {irn, ack_no, ack_date, signed_qr}.
std::optional<Record> einvoice_registration(Connection& c, std::int64_t doc_id);

}  // namespace plovex
