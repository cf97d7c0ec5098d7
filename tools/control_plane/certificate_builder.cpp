#include "tools/control_plane/certificate_builder.h"

#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orbiq::control_plane {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + takeOpenSslErrors()); }

void setRandomSerial(X509& certificate) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
  // A zero serial is invalid; 128 random bits are never zero in practice, but cheap to rule out.
  do {
    if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) fail("cannot draw a serial");
  } while (BN_is_zero(serial.get()));
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(&certificate)) == nullptr) fail("cannot set the serial");
}

}  // namespace

PrivateKey generateP256Key() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_group_name(context.get(), "P-256") != 1 || EVP_PKEY_generate(context.get(), &key) != 1) {
    fail("cannot generate an EC P-256 key");
  }
  return PrivateKey(key);
}

Certificate newCertificate(EVP_PKEY& key, const std::string& commonName, std::chrono::hours validFor) {
  Certificate certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1) fail("cannot create a certificate");
  setRandomSerial(*certificate);
  const long from = -3600;
  const long until = std::chrono::duration_cast<std::chrono::seconds>(validFor).count();
  if (X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, from, nullptr) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 0, until, nullptr) == nullptr) {
    fail("cannot set the validity");
  }
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) != 1 ||
      X509_set_pubkey(certificate.get(), &key) != 1) {
    fail("cannot set the subject");
  }
  return certificate;
}

void addExtension(X509& certificate, X509& issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, &issuer, &certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  const bool added = extension != nullptr && X509_add_ext(&certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  if (!added) fail(std::string("cannot add the extension ") + OBJ_nid2sn(nid) + " = " + value);
}

void addSubjectAltNames(X509& certificate, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses) {
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> names(GENERAL_NAMES_new(), &GENERAL_NAMES_free);
  if (!names) fail("cannot allocate the alternative names");
  const auto append = [&](int type, ASN1_STRING* value) {
    GENERAL_NAME* name = value != nullptr ? GENERAL_NAME_new() : nullptr;
    if (name == nullptr) {
      ASN1_STRING_free(value);
      fail("cannot build an alternative name");
    }
    GENERAL_NAME_set0_value(name, type, value);
    if (sk_GENERAL_NAME_push(names.get(), name) == 0) {
      GENERAL_NAME_free(name);
      fail("cannot add an alternative name");
    }
  };
  for (const std::string& dnsName : dnsNames) {
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (text != nullptr && ASN1_STRING_set(text, dnsName.data(), static_cast<int>(dnsName.size())) != 1) {
      ASN1_IA5STRING_free(text);
      text = nullptr;
    }
    append(GEN_DNS, text);
  }
  for (const std::string& ipAddress : ipAddresses) append(GEN_IPADD, a2i_IPADDRESS(ipAddress.c_str()));
  if (X509_add1_ext_i2d(&certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1) {
    fail("cannot add the subjectAltName");
  }
}

void signCertificate(X509& certificate, X509& issuer, EVP_PKEY& issuerKey) {
  if (X509_set_issuer_name(&certificate, X509_get_subject_name(&issuer)) != 1 ||
      X509_sign(&certificate, &issuerKey, EVP_sha256()) == 0) {
    fail("cannot sign the certificate");
  }
}

}  // namespace orbiq::control_plane
