// The two process-wide transports and the pin check.
//
// Pinning runs inside OpenSSL's certificate verification: curl hands us each
// new SSL_CTX (CURLOPT_SSL_CTX_FUNCTION) and we install a verify callback that
// first runs the standard chain verification, then the host-name check, and
// only then compares the leaf's SPKI pin. TLS session resumption is switched
// off on the pinned transport, so every handshake runs the check; kept-alive
// connections were checked when they were opened and live in the pinned
// transport's own connection cache.
#include "net/http_transport.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/crypto.h"
#include "net/http.h"
#include "os/os.h"

namespace vt::net {

namespace detail {
namespace {

class Share {
 public:
  Share() : handle_(curl_share_init()) {
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // Never cleaned up: connections stay usable until the process ends.
  [[nodiscard]] CURLSH* handle() const { return handle_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->mutexes_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    auto i = static_cast<std::size_t>(data);
    return i < kLocks ? i : 0;
  }
  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* handle_;
  std::array<std::mutex, kLocks> mutexes_;
};

struct PinnedState {
  std::array<std::string, 4> pins;
  std::atomic<bool> installed{false};
  std::once_flag once;
};

PinnedState& pinned() {
  static PinnedState s;
  return s;
}

Share& standardShare() {
  static Share s;
  return s;
}
Share& pinnedShare() {
  static Share s;
  return s;
}

struct ThreadPinCheck {
  std::string host;
  std::string failure;
};
thread_local ThreadPinCheck tlsCheck;

std::string pinOfLeaf(X509* leaf) {
  X509_PUBKEY* key = X509_get_X509_PUBKEY(leaf);
  if (key == nullptr) return "";
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(key, &der);
  if (len <= 0) return "";
  std::string spki(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return crypto::base64Encode(crypto::asBytes(crypto::sha256(spki)));
}

bool hostMatches(X509* leaf, const std::string& host) {
  if (host.empty()) return true;
  if (X509_check_ip_asc(leaf, host.c_str(), 0) == 1) return true;
  return X509_check_host(leaf, host.data(), host.size(), 0, nullptr) == 1;
}

// Replaces OpenSSL's verification for the pinned transport's connections.
int verifyPinned(X509_STORE_CTX* store, void*) {
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf == nullptr) {
    tlsCheck.failure = "no certificates provided by server";
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  int ok = X509_verify_cert(store);
  if (ok <= 0) return ok;
  // A wrong host name is curl's to report after the handshake; the pin is
  // only compared for a certificate that is valid for the host.
  if (!hostMatches(leaf, tlsCheck.host)) return 1;
  const std::string got = pinOfLeaf(leaf);
  for (const auto& pin : pinned().pins) {
    if (!got.empty() && got == pin) return 1;
  }
  tlsCheck.failure = "TLS Pinning failed: public key mismatch. Got " + got + ", which is not in the trusted pinset";
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

CURLcode pinnedSslContext(CURL*, void* sslctx, void*) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), verifyPinned, nullptr);
  return CURLE_OK;
}

void applyTrustRoots(CURL* easy) {
  TrustRoots roots = trustRoots();
  if (!roots.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, roots.caFile.c_str());
  if (!roots.caDir.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, roots.caDir.c_str());
  // libcurl reads Windows' ROOT store itself when asked to.
  if (roots.caFile.empty() && roots.caDir.empty() && os::nativeTrustStore()) {
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
}

}  // namespace

void ensureCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyTransport(CURL* easy, bool forceStandard) {
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  applyTrustRoots(easy);
  if (forceStandard || !pinnedTransportInstalled()) {
    // libcurl reads the proxy variables of the environment by itself.
    curl_easy_setopt(easy, CURLOPT_SHARE, standardShare().handle());
    return;
  }
  curl_easy_setopt(easy, CURLOPT_SHARE, pinnedShare().handle());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &pinnedSslContext);
}

void beginPinCheck(const std::string& host) {
  tlsCheck.host = host;
  tlsCheck.failure.clear();
}

const std::string& pinFailure() { return tlsCheck.failure; }

std::string spkiPinOfCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return "";
  std::string pin = pinOfLeaf(cert);
  X509_free(cert);
  return pin;
}

}  // namespace detail

void installPinnedTransport(const std::array<std::string, 4>& pins) {
  auto& s = detail::pinned();
  std::call_once(s.once, [&] {
    s.pins = pins;
    s.installed.store(true, std::memory_order_release);
  });
}

bool pinnedTransportInstalled() { return detail::pinned().installed.load(std::memory_order_acquire); }

TrustRoots trustRoots() {
  TrustRoots roots;
  if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr) roots.caFile = f;
  if (const char* d = std::getenv("SSL_CERT_DIR"); d != nullptr) roots.caDir = d;
  return roots;
}

}  // namespace vt::net
