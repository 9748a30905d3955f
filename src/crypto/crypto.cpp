// Primitives over OpenSSL's EVP layer. Base64 and hex are our own small
// codecs because their error texts and their tolerance (line breaks inside
// base64) must match the Go standard library that wrote the peers' data.
#include "crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "core/hex.h"
#include "core/utf8.h"

namespace vt::crypto {

namespace {

// The GCM tag goes after the ciphertext, and the nonce must be exactly 12 bytes.
constexpr std::size_t kGcmTagSize = 16;
constexpr std::size_t kGcmNonceSize = 12;
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reinterprets the bytes for OpenSSL's unsigned char parameters; nothing is copied.
const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Owns one cipher context and frees it on scope exit. The context is null if allocation failed, so
// callers test it before use. Copying is deleted so the context is freed only once.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx() = default;
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

// Only 32-byte keys are accepted, meaning AES-256. The texts keep the Go wording.
core::Result<void> checkGcmInputs(std::string_view key, std::string_view nonce) {
  if (key.size() != 32) return core::fail(fmt::format("crypto/aes: invalid key size {}", key.size()));
  if (nonce.size() != kGcmNonceSize) return core::fail("crypto/cipher: incorrect nonce length given to GCM");
  return {};
}

int intLen(std::string_view s) { return static_cast<int>(s.size()); }

// Maps a character of the standard alphabet to 0–63. Every other byte gives -1, including '=' and
// line breaks, which the caller handles separately.
int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

core::Error corruptBase64(std::size_t at) {
  return core::Error(fmt::format("illegal base64 data at input byte {}", at));
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// One group of up to four characters, as Go's decodeQuantum reads it:
// appends the decoded bytes and advances `si`; line breaks are skipped.
core::Result<void> decodeQuantum(std::string_view src, std::size_t& si, std::string& out, bool& done) {
  // Four 6-bit slots. Unfilled slots stay 0, so a padded group still combines correctly. dlen 4
  // means three output bytes.
  unsigned dbuf[4] = {0, 0, 0, 0};
  std::size_t dlen = 4;
  std::optional<core::Error> trailing;
  for (std::size_t j = 0; j < 4; ++j) {
    if (si == src.size()) {
      // Input ending before a group starts is a clean end. Ending partway through a group is an
      // error at that group's first character, si - j.
      if (j == 0) {
        done = true;
        return {};
      }
      return core::fail(corruptBase64(si - j));
    }
    auto in = static_cast<unsigned char>(src[si]);
    ++si;
    int v = b64Value(in);
    if (v >= 0) {
      dbuf[j] = static_cast<unsigned>(v);
      continue;
    }
    if (isLineBreak(static_cast<char>(in))) {
      // Undoing j makes the loop's ++j retry the same slot, so line breaks never count toward the
      // four.
      --j;
      continue;
    }
    // '=' is allowed only in the third or fourth slot. Any other bad byte is an error at its own
    // offset.
    if (in != '=' || j < 2) return core::fail(corruptBase64(si - 1));
    // A pad in the third slot, as in "QQ==", needs a second '=', and line breaks may sit between
    // the two.
    if (j == 2) {
      // "==" is expected; the first "=" is consumed.
      while (si < src.size() && isLineBreak(src[si])) ++si;
      if (si == src.size()) return core::fail(corruptBase64(src.size()));
      if (src[si] != '=') return core::fail(corruptBase64(si - 1));
      ++si;
    }
    while (si < src.size() && isLineBreak(src[si])) ++si;
    // After padding only line breaks may follow. Anything else is recorded as an error, yet this
    // group's bytes are still appended first.
    if (si < src.size()) trailing = corruptBase64(si);
    // dlen becomes the number of filled slots: 2 yields one byte and 3 yields two.
    dlen = j;
    done = true;
    break;
  }
  // Example: "TWFu" gives 19, 22, 5, 46, which combine into 0x4D616E, the bytes "Man".
  unsigned val = dbuf[0] << 18 | dbuf[1] << 12 | dbuf[2] << 6 | dbuf[3];
  const char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
  // dlen - 1 bytes: three for a full group, otherwise one or two.
  out.append(bytes, dlen - 1);
  if (trailing) return core::fail(*trailing);
  return {};
}

// Go's "%#U" of the byte taken as a code point.
core::Error invalidHexByte(unsigned char c) {
  std::string glyph;
  // A printable byte shows its glyph, so 'g' gives "U+0067 'g'". A byte like 0x01 gives just
  // "U+0001".
  if (core::isPrint(c)) {
    core::appendRune(glyph, c);
    return core::Error(fmt::format("encoding/hex: invalid byte: U+{:04X} '{}'", c, glyph));
  }
  return core::Error(fmt::format("encoding/hex: invalid byte: U+{:04X}", c));
}

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

// The context is set up for SHA-256 at construction, so update can be called at once.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) { EVP_DigestUpdate(impl_->ctx, data.data(), data.size()); }

Digest Sha256::finish() {
  Digest d{};
  unsigned int len = 0;
  // len is required by the call and unused, since the digest is always 32 bytes.
  EVP_DigestFinal_ex(impl_->ctx, d.data(), &len);
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);  // ready for reuse
  return d;
}

Digest sha256(std::string_view data) {
  Digest d{};
  unsigned int len = 0;
  // A one-shot digest with no context kept.
  EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

Digest hmacSha256(std::string_view key, std::string_view data) {
  Digest d{};
  unsigned int len = 0;
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const unsigned char kEmpty = 0;
  const unsigned char* k = key.empty() ? &kEmpty : u8(key);
  HMAC(EVP_sha256(), k, intLen(key), u8(data), data.size(), d.data(), &len);
  return d;
}

core::Result<std::string> aesGcmSeal(std::string_view key32, std::string_view nonce12, std::string_view plaintext) {
  VT_TRY(checkGcmInputs(key32, nonce12));
  CipherCtx c;
  // GCM ciphertext has the plaintext's length, so the tag is written at offset plaintext.size().
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  int tail = 0;
  // The chain stops at the first step that fails. Any failure, a null context included, gives the
  // one generic error.
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, u8(key32), u8(nonce12)) != 1 ||
      EVP_EncryptUpdate(c.ctx, o, &n, u8(plaintext), intLen(plaintext)) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, o + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), o + plaintext.size()) != 1) {
    return core::fail("crypto/cipher: encryption failed");
  }
  return out;
}

core::Result<std::string> aesGcmOpen(std::string_view key32, std::string_view nonce12, std::string_view sealed) {
  VT_TRY(checkGcmInputs(key32, nonce12));
  const core::Error authFailed("cipher: message authentication failed");
  // Input too short to hold a tag gets the same error as tampered data, so callers see a single
  // failure.
  if (sealed.size() < kGcmTagSize) return core::fail(authFailed);
  std::string_view body = sealed.substr(0, sealed.size() - kGcmTagSize);
  // The tag is copied because the tag-setting control takes a non-const pointer.
  std::string tag(sealed.substr(body.size()));
  CipherCtx c;
  std::string out(body.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  int tail = 0;
  // The tag must be set before the final call, which is where it is compared. On a mismatch the
  // decrypted bytes are discarded.
  if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, u8(key32), u8(nonce12)) != 1 ||
      EVP_DecryptUpdate(c.ctx, o, &n, u8(body), intLen(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, o + n, &tail) != 1) {
    return core::fail(authFailed);
  }
  return out;
}

bool ed25519Verify(std::string_view publicKey32, std::string_view message, std::string_view signature64) {
  // Wrong sizes give false rather than an error, just like a signature that does not verify.
  if (publicKey32.size() != 32 || signature64.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, u8(publicKey32), publicKey32.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 takes no digest: the whole message is verified in one call.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, u8(signature64), signature64.size(), u8(message), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  // Both objects are freed whatever the outcome.
  EVP_PKEY_free(key);
  return ok;
}

std::string base64Encode(std::string_view data) {
  std::string out;
  // Four characters per three bytes, rounded up, so four bytes need eight characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], kB64[v & 63]};
  }
  // One leftover byte yields two characters plus "==", two leftover bytes yield three plus "=".
  // Example: "M" gives "TQ==".
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kB64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

core::Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::size_t si = 0;
  bool done = false;
  while (!done && si < text.size()) VT_TRY(decodeQuantum(text, si, out, done));
  return out;
}

std::string hexEncode(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(core::kLowerHexDigits[c >> 4]);
    out.push_back(core::kLowerHexDigits[c & 0xF]);
  }
  return out;
}

std::string hexEncode(const Digest& d) { return hexEncode(asBytes(d)); }

core::Result<std::string> hexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // j indexes the second character of each pair. For "abc" the loop decodes "ab" and stops with j
  // = 3, so text[j - 1] is the unpaired 'c'.
  std::size_t j = 1;
  for (; j < text.size(); j += 2) {
    auto p = static_cast<unsigned char>(text[j - 1]);
    auto q = static_cast<unsigned char>(text[j]);
    int a = core::hexDigitValue(p);
    int b = core::hexDigitValue(q);
    // The first character of a pair is checked first, so the error names the leftmost bad byte.
    if (a < 0) return core::fail(invalidHexByte(p));
    if (b < 0) return core::fail(invalidHexByte(q));
    out.push_back(static_cast<char>(a << 4 | b));
  }
  if (text.size() % 2 == 1) {
    auto last = static_cast<unsigned char>(text[j - 1]);
    // A bad unpaired last character is reported before the odd length: "abz" names 'z'.
    if (core::hexDigitValue(last) < 0) return core::fail(invalidHexByte(last));
    return core::fail("encoding/hex: odd length hex string");
  }
  return out;
}

core::Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // n = 0 skips the call and returns an empty string. Otherwise the length is passed as the int
  // RAND_bytes takes.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return core::fail("crypto/rand: the system random source failed");
  }
  return out;
}

}  // namespace vt::crypto
