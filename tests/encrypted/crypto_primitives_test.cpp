// Known answers for the primitives of backup decryption: published RFC
// vectors and a whole chain computed independently of this code, so that a
// mistake shared by our encryptor and decryptor cannot hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tools/decrypt/bytes.h"
#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/key_wrap.h"
#include "tools/decrypt/password_key.h"

namespace retrivo::backupcrypto {
namespace {

Bytes Filled(size_t n, uint8_t value) {
  return Bytes(n, value);
}
Bytes Counting(uint8_t first, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

TEST(KeyWrap, MatchesRfc3394WithA256BitKek) {
  const Bytes kek = Counting(0, 32);
  struct Case {
    const char* key;
    const char* wrapped;
  } cases[] = {
      {"00112233445566778899AABBCCDDEEFF", "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
      {"00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
       "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
  };
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    const Bytes wrapped = FromHex(c.wrapped);
    EXPECT_EQ(WrapKey(kek, key), wrapped) << c.key;
    EXPECT_EQ(UnwrapKey(kek, wrapped), std::optional<Bytes>(key)) << c.key;
    for (size_t bit : {0u, 77u, 8u * static_cast<unsigned>(wrapped.size()) - 1}) {
      Bytes damaged = wrapped;
      damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(UnwrapKey(kek, damaged)) << "bit " << bit;
    }
  }
  EXPECT_FALSE(UnwrapKey(kek, Bytes(20)));                        // not a whole number of blocks
  EXPECT_FALSE(UnwrapKey(Bytes(16), FromHex(cases[0].wrapped)));  // wrong KEK size
}

TEST(Pbkdf2, MatchesPublishedVectors) {
  struct Case {
    const char* digest;
    const char* password;
    const char* salt;
    uint32_t rounds;
    const char* key;
  } cases[] = {
      {"SHA1", "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"SHA1", "password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"SHA1", "password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"SHA1", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"SHA256", "passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d"
       "77ef317c71b845b1e30bd509112041d3a19783"},
      {"SHA256", "password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  for (const Case& c : cases) {
    const Bytes expected = FromHex(c.key);
    EXPECT_EQ(
        ToHex(Pbkdf2(c.digest, AsBytes(c.password), AsBytes(c.salt), c.rounds, expected.size())),
        c.key)
        << c.digest << " " << c.password << " " << c.rounds;
  }
  EXPECT_TRUE(Pbkdf2("SHA1", AsBytes("x"), AsBytes("s"), 0, 32).empty());
  EXPECT_TRUE(Pbkdf2("MD5", AsBytes("x"), AsBytes("s"), 1, 32).empty());
}

// The whole chain of a synthetic backup: password "test1234", DPSL 10..23,
// DPIC 1000, SALT 40..53, ITER 10, class key c = 32 bytes of c.
constexpr const char* kChainKeyBag =
    "564552530000000400000004545950450000000400000001555549440000001000000000000000000000000000"
    "000000484d434b0000002800000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000057524150000000040000000053414c5400000014404142434445464748494a4b4c4d4e4f505152"
    "5349544552000000040000000a4450575400000004000000014450494300000004000003e84450534c00000014"
    "101112131415161718191a1b1c1d1e1f2021222355554944000000100101010101010101010101010101010143"
    "4c415300000004000000015752415000000004000000024b545950000000040000000057504b59000000287157"
    "1bbb25fccace4bd79efbcfee51d6acef96e370d26ff4a89c4410818c2c173278df9af78558a655554944000000"
    "1002020202020202020202020202020202434c415300000004000000025752415000000004000000024b545950"
    "000000040000000057504b590000002878b6d4745ff61c161fcf0947b3b179dcca85bf53d2fece657c406353c4"
    "8384c9dc6d3b1ab79c4dd2555549440000001003030303030303030303030303030303434c4153000000040000"
    "00035752415000000004000000024b545950000000040000000057504b590000002868cb82f65d91e2f85fc33d"
    "f9fba0b7ddfe83b21fa63fa07c1c337bf54d6dcb2f412ecadca17f9d2d55554944000000100404040404040404"
    "0404040404040404434c415300000004000000045752415000000004000000024b545950000000040000000057"
    "504b590000002810af479551f96c79c32a5e6c1e56fff63970e0390d33922017c9a19d95503f28de40e68c1c5b"
    "a201";

TEST(KeyChain, PasswordUnlocksTheKnownKeyBag) {
  const Bytes blob = FromHex(kChainKeyBag);
  ASSERT_EQ(blob.size(), 632u);
  const std::optional<KeyBag> bag = ParseKeyBag(blob);
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->version, 4u);
  EXPECT_EQ(bag->type, 1u);
  EXPECT_EQ(bag->passwordKey.iterations, 10u);
  EXPECT_EQ(bag->passwordKey.doubleIterations, 1000u);
  ASSERT_EQ(bag->classKeys.size(), 4u);

  EXPECT_EQ(ToHex(Pbkdf2("SHA256", AsBytes("test1234"), Counting(0x10, 20), 1000, 32)),
            "41d9abea9b6d6cadc2d2928ae4cb247648acd50e98fb0fc00ec5f480082d0b22");
  const Bytes passkey = DerivePasskey("test1234", bag->passwordKey);
  EXPECT_EQ(ToHex(passkey), "b5aad0be4dac85ddeb29f4e1835aaf080ef89d7f78fe49022e461af9c12ebb60");
  PasswordKeyParams older = bag->passwordKey;
  older.doubleSalt.clear();
  older.doubleIterations = 0;
  EXPECT_EQ(ToHex(DerivePasskey("test1234", older)),
            "214b3d6c76a38694c55513e03f54464e9e75628075b244aa60310764e90f0145");

  ClassKeys keys;
  ASSERT_EQ(UnlockClassKeys(*bag, passkey, keys), UnlockResult::kUnlocked);
  for (uint32_t c = 1; c <= 4; ++c) EXPECT_EQ(keys[c], Filled(32, static_cast<uint8_t>(c)));

  // The manifest key and a file key wrapped with their class keys.
  EXPECT_EQ(ToHex(*UnwrapKey(keys[4], FromHex("07b9722b668bf65ec97e67cd61cf24af95e2247b82b245fc"
                                              "f2a1827998350d0978212bee9712ee9e"))),
            ToHex(Counting(0xA0, 32)));
  EXPECT_EQ(ToHex(*UnwrapKey(keys[3], FromHex("ebe10a8dbcd45aabf6c1daefe05c2dd8ff958e9acd2ac1d2"
                                              "fd4cd9233f6f784e7a2fa1b0cd6f511d"))),
            ToHex(Counting(0x60, 32)));

  ClassKeys none;
  EXPECT_EQ(UnlockClassKeys(*bag, DerivePasskey("wrong", bag->passwordKey), none),
            UnlockResult::kWrongPassword);
  EXPECT_TRUE(none.empty());
}

TEST(KeyBag, SkipsUnknownTagsAndRejectsDamage) {
  Bytes blob = FromHex(kChainKeyBag);
  // An unknown header tag and a newer version still unlock.
  Bytes extended(blob.begin(), blob.begin() + 8);
  extended.insert(extended.end(), {0, 0, 0, 5});  // VERS = 5
  for (char c : std::string("XTRA")) extended.push_back(static_cast<uint8_t>(c));
  extended.insert(extended.end(), {0, 0, 0, 3, 1, 2, 3});
  extended.insert(extended.end(), blob.begin() + 12, blob.end());
  const std::optional<KeyBag> bag = ParseKeyBag(extended);
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->version, 5u);
  ClassKeys keys;
  EXPECT_EQ(UnlockClassKeys(*bag, DerivePasskey("test1234", bag->passwordKey), keys),
            UnlockResult::kUnlocked);

  // Cut inside a record, a bad number length, or no salt: not a key bag.
  EXPECT_FALSE(ParseKeyBag(ByteView(blob).first(blob.size() - 5)));
  Bytes badLength = blob;
  badLength[7] = 5;  // VERS claims 5 bytes
  EXPECT_FALSE(ParseKeyBag(badLength));
  EXPECT_FALSE(ParseKeyBag(ByteView(blob).first(60)));
  EXPECT_FALSE(ParseKeyBag({}));

  // What we write reads back the same.
  const std::optional<KeyBag> original = ParseKeyBag(blob);
  const std::optional<KeyBag> again = ParseKeyBag(SerializeKeyBag(*original));
  ASSERT_TRUE(again);
  ASSERT_EQ(again->classKeys.size(), 4u);
  EXPECT_EQ(again->classKeys[2].wrappedKey, original->classKeys[2].wrappedKey);
  EXPECT_EQ(again->passwordKey.doubleSalt, original->passwordKey.doubleSalt);
}

// Round counts are bounded: real key bags ask for 10 000 000 (DPIC) and
// 10 000 (ITER); anything above 10 000 000 is a damaged or hostile key bag
// that would keep the tool busy for hours.
TEST(KeyBag, RefusesRoundCountsNoBackupUses) {
  const std::optional<KeyBag> chain = ParseKeyBag(FromHex(kChainKeyBag));
  ASSERT_TRUE(chain);
  struct Case {
    const char* name;
    std::function<void(KeyBag&)> change;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"the phone's counts",
       [](KeyBag& b) {
         b.passwordKey.doubleIterations = 10'000'000;
         b.passwordKey.iterations = 10'000;
       },
       nullptr},
      {"ITER at the bound", [](KeyBag& b) { b.passwordKey.iterations = 10'000'000; }, nullptr},
      {"DPIC above the bound", [](KeyBag& b) { b.passwordKey.doubleIterations = 10'000'001; },
       "DPIC asks for 10000001 rounds"},
      {"ITER above the bound", [](KeyBag& b) { b.passwordKey.iterations = 0xFFFFFFFF; },
       "ITER asks for 4294967295 rounds"},
      {"ITER of 0", [](KeyBag& b) { b.passwordKey.iterations = 0; }, "ITER is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyBag bag = *chain;
    c.change(bag);
    std::string why;
    const std::optional<KeyBag> parsed = ParseKeyBag(SerializeKeyBag(bag), &why);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(parsed) << why;
      EXPECT_EQ(parsed->passwordKey.iterations, bag.passwordKey.iterations);
      EXPECT_EQ(parsed->passwordKey.doubleIterations, bag.passwordKey.doubleIterations);
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
  // The second-stage salt without its count (or the reverse) cannot be a
  // newer key bag, and an older one has neither.
  Bytes blob = FromHex(kChainKeyBag);
  const Bytes dpic = {'D', 'P', 'I', 'C'};
  const auto at = std::search(blob.begin(), blob.end(), dpic.begin(), dpic.end());
  ASSERT_NE(at, blob.end());
  const char unknown[] = "XXXX";
  std::copy(unknown, unknown + 4, at);  // DPIC becomes an unknown tag
  std::string why;
  EXPECT_FALSE(ParseKeyBag(blob, &why));
  EXPECT_NE(why.find("DPSL and DPIC"), std::string::npos) << why;
}

// The key bag of a real encrypted backup (iOS 10.2 or later), published with
// its cracked password in a write-up of a forensics challenge: the first
// password-wrapped class key, the salts and the counts as
// itunes_backup2hashcat prints them. The password must unwrap the class key
// through the full 10 000 000 + 10 000 rounds (a few seconds).
TEST(KeyChain, UnlocksTheClassKeyOfARealBackup) {
  PasswordKeyParams params;
  params.salt = FromHex("f034055dc86c9b1774a9e01d515b7b29b05f90b0");
  params.iterations = 10000;
  params.doubleSalt = FromHex("353941cce18704300d424e01ca215c6cb6488c6a");
  params.doubleIterations = 10000000;
  const Bytes wpky =
      FromHex("6156796dfab06a60017beaed787d42477bd9bb1fa72d196f468a86e79fed2fe0dcb55bb2206b8001");
  const std::optional<Bytes> classKey = UnwrapKey(DerivePasskey("rickastleyftw", params), wpky);
  ASSERT_TRUE(classKey);
  EXPECT_EQ(classKey->size(), 32u);
}

TEST(FileId, IsTheSha1OfDomainAndPath) {
  EXPECT_EQ(FileIdOf("HomeDomain", "Library/SMS/sms.db"),
            "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  EXPECT_EQ(FileIdOf("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite"),
            "7c7fba66680ef796b916b067077cc246adacf01d");
  EXPECT_TRUE(IsFileId("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_FALSE(IsFileId("../0d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_FALSE(IsFileId("3d0d7e5fb2ce288813306e4d4636395e047a3d2"));
}

}  // namespace
}  // namespace retrivo::backupcrypto
