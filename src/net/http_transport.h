// Internal to vt_net: the process-wide transport state behind `perform`.
//
// Each transport (standard, pinned) owns one libcurl share object so that
// connections are kept alive and reused per host, and so that a connection
// opened without the pin check can never be reused by a pinned request.
#pragma once

#include <array>
#include <string>

#include <curl/curl.h>

namespace vt::net::detail {

// curl_global_init, once per process.
void ensureCurlInit();

// Apply the transport in force (or the standard one when `forceStandard`)
// to a fresh easy handle: share object, trust roots, proxy, TLS settings.
void applyTransport(CURL* easy, bool forceStandard);

// Before each transfer on this thread: the host the pin check must match,
// and a cleared failure text.
void beginPinCheck(const std::string& host);
// The pin check's failure text of the last transfer on this thread, or "".
[[nodiscard]] const std::string& pinFailure();

// The pin of a certificate's public key: base64 of SHA-256 over its DER
// SubjectPublicKeyInfo. `der` is the DER of the whole certificate; empty on
// a certificate that does not parse.
[[nodiscard]] std::string spkiPinOfCertificate(const std::string& der);

}  // namespace vt::net::detail
