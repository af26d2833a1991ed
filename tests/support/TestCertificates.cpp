/*
 * Builds a self-signed P-256 CA and a server certificate signed with the CA's key, then writes the
 * CA certificate, without its key, as PEM into the given folder. Both certificates start from the
 * same helper for the common fields; issuer and extensions follow, and the signature comes last
 * because it covers everything set before it. A failing step throws std::runtime_error with the
 * name of that step. The finished object owns both keys and both certificates until its
 * destructor, so the raw pointers it hands out must not outlive it.
 */
#include "support/TestCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace test_support {
namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation");
    return key;
}

// The context gives OpenSSL the issuer and the subject, from which it works out values such as
// "hash" and "keyid:always". The CA passes itself as both.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so this one is freed before the result is checked, on success
    // and failure alike.
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "extension");
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    X509* certificate = X509_new();
    require(certificate != nullptr, "allocation");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    require(X509_set_version(certificate, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1, "serial");
    // Starting an hour in the past keeps a new certificate valid where a clock runs slightly
    // behind.
    require(X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) != nullptr, "not before");
    require(X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600) != nullptr, "not after");
    require(X509_set_pubkey(certificate, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(certificate);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
            "subject");
    return certificate;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& folder, std::vector<std::string> names) {
    require(!names.empty(), "no server names");
    caKey_ = newKey();
    caCertificate_ = newCertificate(caKey_, "Orvanta Test CA", 1);
    require(X509_set_issuer_name(caCertificate_, X509_get_subject_name(caCertificate_)) == 1, "issuer");
    addExtension(caCertificate_, caCertificate_, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(caCertificate_, caCertificate_, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before the server certificate's authority key identifier is made, which is
    // copied from it.
    addExtension(caCertificate_, caCertificate_, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, not 1, hence the test for more than zero.
    require(X509_sign(caCertificate_, caKey_, EVP_sha256()) > 0, "CA signature");

    serverKey_ = newKey();
    serverCertificate_ = newCertificate(serverKey_, names.front(), 2);
    require(X509_set_issuer_name(serverCertificate_, X509_get_subject_name(caCertificate_)) == 1, "issuer");
    std::string alternative;
    for (const auto& name : names) alternative += (alternative.empty() ? "DNS:" : ",DNS:") + name;
    addExtension(serverCertificate_, caCertificate_, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(serverCertificate_, caCertificate_, NID_key_usage, "critical,digitalSignature");
    addExtension(serverCertificate_, caCertificate_, NID_ext_key_usage, "serverAuth");
    addExtension(serverCertificate_, caCertificate_, NID_subject_alt_name, alternative.c_str());
    addExtension(serverCertificate_, caCertificate_, NID_authority_key_identifier, "keyid:always");
    require(X509_sign(serverCertificate_, caKey_, EVP_sha256()) > 0, "server signature");

    caFile_ = folder + "/test-ca.pem";
    // With "x" an existing file makes the open fail, so a second object in the same folder throws
    // instead of replacing the first CA file.
    FILE* file = std::fopen(caFile_.c_str(), "wx");
    require(file != nullptr, "CA file");
    bool written = PEM_write_X509(file, caCertificate_) == 1;
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and so that an error in flushing the buffer counts too.
    require(std::fclose(file) == 0 && written, "CA file");
}

TestCertificates::~TestCertificates() {
    X509_free(serverCertificate_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCertificate_);
    EVP_PKEY_free(caKey_);
}

}  // namespace test_support
