/*
 * Checks the crypto wrappers against fixed vectors and against tampered input: SHA-256 one-shot
 * and streaming, HMAC, AES-GCM seal and open, Ed25519 verification, Base64 and hex coding, and
 * random bytes. Error strings follow Go's messages word for word, so callers can compare them. A
 * final x86-64 check confirms that the processor features are detected once OpenSSL has done its
 * first piece of work.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto.h"

namespace vt::crypto {
namespace {

// Only for literal vectors that are valid hex; it does not handle a decoding error.
std::string unhex(std::string_view h) { return hexDecode(h).value(); }

TEST(Sha256Digest, KnownVectorsAndStreaming) {
  EXPECT_EQ(hexEncode(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncode(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 h;
  // Splitting the input, including an empty update, must give the same digest as the one-shot
  // call.
  h.update("a");
  h.update("");
  h.update("bc");
  EXPECT_EQ(h.finish(), sha256("abc"));
  // After finish the hasher starts over.
  h.update("abc");
  EXPECT_EQ(h.finish(), sha256("abc"));
  std::string million(1'000'000, 'a');
  Sha256 big;
  // 1,000,000 is 244 full 4096-byte chunks plus 576 bytes, and substr clips the last chunk.
  for (std::size_t i = 0; i < million.size(); i += 4096) big.update(std::string_view(million).substr(i, 4096));
  EXPECT_EQ(hexEncode(big.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HmacSha256, Rfc4231Cases) {
  EXPECT_EQ(hexEncode(hmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hexEncode(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the block size is hashed first (case 6).
  EXPECT_EQ(hexEncode(hmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // An empty key is allowed and still gives a full 32-byte tag.
  EXPECT_EQ(hmacSha256("", "x").size(), 32u);
}

TEST(AesGcm, KnownVectorRoundTripAndTamper) {
  const std::string key(32, '\0');
  const std::string nonce(12, '\0');
  // NIST GCM test cases 13 and 14 (256-bit key).
  EXPECT_EQ(hexEncode(aesGcmSeal(key, nonce, "").value()), "530f8afbc74536b9a963b4f1c4cb738b");
  EXPECT_EQ(hexEncode(aesGcmSeal(key, nonce, std::string(16, '\0')).value()),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

  const std::string k = randomBytes(32).value();
  const std::string n = randomBytes(12).value();
  const std::string plain = "{\"refresh_token\":\"secret\"}";
  auto sealed = aesGcmSeal(k, n, plain);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->size(), plain.size() + 16);
  EXPECT_EQ(aesGcmOpen(k, n, *sealed).value(), plain);

  std::string flipped = *sealed;
  flipped[3] = static_cast<char>(flipped[3] ^ 1);
  std::string badTag = *sealed;
  badTag.back() = static_cast<char>(badTag.back() ^ 0x80);
  std::string otherNonce = n;
  otherNonce[0] = static_cast<char>(otherNonce[0] ^ 1);
  // A flipped ciphertext bit, a flipped tag bit, another nonce, input shorter than a tag and empty
  // input all give the same message, so no failure reveals which part was wrong.
  const std::pair<std::string, std::string> tampered[] = {
      {flipped, n}, {badTag, n}, {*sealed, otherNonce}, {sealed->substr(0, 10), n}, {"", n}};
  for (const auto& [data, nonceUsed] : tampered) {
    auto r = aesGcmOpen(k, nonceUsed, data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "cipher: message authentication failed");
  }
  std::string otherKey = k;
  otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
  EXPECT_FALSE(aesGcmOpen(otherKey, n, *sealed).has_value());

  // A 16-byte key is refused, and the nonce must be 12 bytes; each check has its own message.
  EXPECT_EQ(aesGcmSeal(std::string(16, 'k'), n, "x").error().text(), "crypto/aes: invalid key size 16");
  EXPECT_EQ(aesGcmOpen(k, "short", *sealed).error().text(), "crypto/cipher: incorrect nonce length given to GCM");
}

TEST(Ed25519, Rfc8032VectorsAndRejections) {
  struct Case {
    std::string pub, msg, sig;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
       "5141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
       "b00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    std::string pub = unhex(c.pub), msg = unhex(c.msg), sig = unhex(c.sig);
    // Verification returns a bool. A key or signature of the wrong length gives false rather than
    // an error.
    EXPECT_TRUE(ed25519Verify(pub, msg, sig));
    std::string badSig = sig;
    badSig[10] = static_cast<char>(badSig[10] ^ 1);
    EXPECT_FALSE(ed25519Verify(pub, msg, badSig));
    EXPECT_FALSE(ed25519Verify(pub, msg + "x", sig));
    EXPECT_FALSE(ed25519Verify(pub.substr(0, 31), msg, sig));
    EXPECT_FALSE(ed25519Verify(pub, msg, sig.substr(0, 63)));
  }
}

TEST(Base64, EncodeDecodeAndGoErrors) {
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [plain, enc] : pairs) {
    // Encoding is standard and padded, so one byte needs "==" and three bytes none.
    EXPECT_EQ(base64Encode(plain), enc);
    EXPECT_EQ(base64Decode(enc).value(), plain);
  }
  // CR and LF are skipped anywhere, even between the two padding characters.
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy\n").value(), "foobar");
  EXPECT_EQ(base64Decode("Zg=\n=").value(), "f");
  // The byte offset points at the first invalid quartet or character: unpadded short input at 0, a
  // missing second '=' at 3, data after padding at 4, and the URL-safe '-' at 2.
  const std::pair<std::string, std::string> bad[] = {
      {"Zg", "illegal base64 data at input byte 0"},    {"Zm9", "illegal base64 data at input byte 0"},
      {"Zg=", "illegal base64 data at input byte 3"},   {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v!", "illegal base64 data at input byte 4"}, {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},
  };
  for (const auto& [text, err] : bad) {
    auto r = base64Decode(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().text(), err) << text;
  }
}

TEST(Hex, EncodeDecodeAndGoErrors) {
  EXPECT_EQ(hexEncode(std::string("\x00\x7f\xff", 3)), "007fff");
  // Decoding accepts either case of letter.
  EXPECT_EQ(hexDecode("00aBfF").value(), std::string("\x00\xab\xff", 3));
  // Odd length is reported before any character is checked. A bad byte shows its U+ code, plus the
  // character quoted when printable.
  EXPECT_EQ(hexDecode("abc").error().text(), "encoding/hex: odd length hex string");
  EXPECT_EQ(hexDecode("zz").error().text(), "encoding/hex: invalid byte: U+007A 'z'");
  EXPECT_EQ(hexDecode("ab\x01").error().text(), "encoding/hex: invalid byte: U+0001");
  EXPECT_EQ(hexDecode("a g").error().text(), "encoding/hex: invalid byte: U+0020 ' '");
}

TEST(Random, LengthAndVariety) {
  // A length of 0 is valid and gives an empty string.
  EXPECT_EQ(randomBytes(0).value(), "");
  auto a = randomBytes(32).value();
  auto b = randomBytes(32).value();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vt::crypto

#if defined(__x86_64__) && !defined(_WIN32)
// The processor check OpenSSL would run before main waits for OpenSSL's own
// start (crypto/cpu_features_posix.cpp); the first piece of work must still
// run it, or every cipher and digest would stay on its plain x86-64 code.
extern "C" unsigned int OPENSSL_ia32cap_P[];

TEST(CpuFeatures, OpenSSLKnowsTheProcessorOnceItHasStarted) {
  // Hashing first makes OpenSSL start, which runs the processor check.
  EXPECT_EQ(vt::crypto::hexEncode(vt::crypto::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(OPENSSL_ia32cap_P[0], 0u);
}
#endif
