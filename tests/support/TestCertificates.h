#pragma once
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test_support {

// A certificate authority made at test time with OpenSSL, and one server
// certificate it issued for the given DNS names. Nothing is read from or
// written to the system's trust stores: the CA's PEM goes to a file that a
// test hands to the HTTP layer through platform::HttpTestHooks::caFile.
//
//   TempRoot root;
//   TestCertificates certificates(root.path());          // api. and www.orvanta.example
//   certificates.caFile();                                 // trust this file only
//   certificates.serverCertificate(), serverKey();         // give these to a TLS server
class TestCertificates {
public:
    explicit TestCertificates(const std::string& folder,
                              std::vector<std::string> names = {"api.orvanta.example", "www.orvanta.example"});
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& caFile() const { return caFile_; }
    X509* serverCertificate() const { return serverCertificate_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    EVP_PKEY* caKey_ = nullptr;
    X509* caCertificate_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCertificate_ = nullptr;
    std::string caFile_;
};

}  // namespace test_support
