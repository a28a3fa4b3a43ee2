/*
 * Builds a throwaway RSA certificate chain and writes it out as a pairing record plus the device's
 * own PEM files. WritePairFiles makes three 2048-bit keys and a self-signed root, and the root
 * signs both a host and a device certificate. The host and root material goes into an XML plist.
 * The device certificate, its private key and its PKCS#1 public key go into separate files. The
 * PEM helpers render through memory BIOs that FromBio frees, and the Key and Cert unique_ptr
 * aliases free OpenSSL objects on every early return.
 */
#include "pair_record.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace retrivo::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Copies whatever was written to the memory BIO into a string, then frees the BIO, so callers must
// not touch it afterwards; an empty BIO gives an empty string.
std::string FromBio(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string PrivatePem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // PKCS#1 ("BEGIN RSA PRIVATE KEY"), as the pair records of real hosts.
  PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return FromBio(bio);
}

std::string PublicRsaPem(EVP_PKEY* key) {
  // PKCS#1 ("BEGIN RSA PUBLIC KEY"), as a device reports its DevicePublicKey.
  BIO* bio = BIO_new(BIO_s_mem());
  unsigned char* der = nullptr;
  // DER-encodes the RSA public key; when encoding fails (n <= 0) nothing is written and the
  // returned PEM text is empty.
  const int n = i2d_PublicKey(key, &der);
  if (n > 0) {
    PEM_write_bio(bio, "RSA PUBLIC KEY", "", der, n);
    OPENSSL_free(der);
  }
  return FromBio(bio);
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return FromBio(bio);
}

// The context names the issuer so extensions that refer to it can resolve; a value that does not
// parse leaves the certificate without that extension.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext != nullptr) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

// With a null issuer the certificate is self-signed: its own subject becomes the issuer name, and
// issuerKey must then be subjectKey. Version value 2 means X.509 v3, which extensions require;
// validity runs from an hour before now to 3650 days ahead.
Cert MakeCert(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              bool authority, long serial) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 3650);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The root is a critical CA; the host and device leaves are not, and get key usage for signing
  // and key exchange.
  if (authority) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "digitalSignature,keyEncipherment");
  }
  // On a signing failure the unique_ptr frees the half-built certificate and null is returned.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// Stores the text as a plist data item (raw bytes), not as a string item.
void SetData(plist_t dict, const char* key, const std::string& text) {
  plist_dict_set_item(dict, key, plist_new_data(text.data(), text.size()));
}

// Truncates any existing file; false when the open or the write failed.
bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

bool WritePairFiles(const std::filesystem::path& folder, PairFiles& files) {
  // Any failed generation returns false; the keys already made are freed by their unique_ptrs.
  Key rootKey(EVP_RSA_gen(2048));
  Key hostKey(EVP_RSA_gen(2048));
  Key deviceKey(EVP_RSA_gen(2048));
  if (!rootKey || !hostKey || !deviceKey) return false;
  Cert root = MakeCert(rootKey.get(), "Root", nullptr, rootKey.get(), true, 1);
  if (!root) return false;
  // Serials 1, 2 and 3 keep the certificates in the chain distinct.
  Cert host = MakeCert(hostKey.get(), "Host", root.get(), rootKey.get(), false, 2);
  Cert device = MakeCert(deviceKey.get(), "Device", root.get(), rootKey.get(), false, 3);
  if (!host || !device) return false;

  plist_t record = plist_new_dict();
  SetData(record, "DeviceCertificate", CertPem(device.get()));
  SetData(record, "HostCertificate", CertPem(host.get()));
  SetData(record, "HostPrivateKey", PrivatePem(hostKey.get()));
  SetData(record, "RootCertificate", CertPem(root.get()));
  SetData(record, "RootPrivateKey", PrivatePem(rootKey.get()));
  plist_dict_set_item(record, "HostID", plist_new_string("5A5E55D1-AAAA-4BBB-8CCC-DDDDEEEEFFFF"));
  plist_dict_set_item(record, "SystemBUID",
                      plist_new_string("5A5E55D1-1111-4222-8333-444455556666"));
  SetData(record, "EscrowBag", "escrow-bag-of-the-simulated-device");
  plist_dict_set_item(record, "WiFiMACAddress", plist_new_string("00:11:22:33:44:55"));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(record, &xml, &length);
  plist_free(record);
  const std::string recordText(xml, length);
  std::free(xml);

  files.pairRecord = folder / "pair_record.plist";
  files.deviceCert = folder / "device_cert.pem";
  files.deviceKey = folder / "device_key.pem";
  files.devicePublicKey = folder / "device_public_key.pem";
  // Short-circuits on the first failed write, leaving the later files unwritten although every
  // path in files is already set.
  return WriteText(files.pairRecord, recordText) &&
         WriteText(files.deviceCert, CertPem(device.get())) &&
         WriteText(files.deviceKey, PrivatePem(deviceKey.get())) &&
         WriteText(files.devicePublicKey, PublicRsaPem(deviceKey.get()));
}

}  // namespace retrivo::test
