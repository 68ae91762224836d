// HTTPS sites on 127.0.0.1 for the simulated machine's network: a test CA made with OpenSSL, a
// server certificate for the site's names signed by it, and a cpp-httplib server on a free port.
// `attach` makes the machine trust the CA and send the names to the site.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/simwin/network.h"

namespace vantrel::testing {

namespace tls_detail {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline Key make_key() {
    return Key(EVP_EC_gen("P-256"));
}

inline void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline Cert make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key,
                      const std::vector<std::string>& names, long serial) {
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (names.empty()) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        std::string san;
        for (const auto& n : names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
        add_ext(cert.get(), signer, NID_subject_alt_name, san);
        add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    }
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

inline std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace tls_detail

// A test certificate authority.
struct TestCa {
    tls_detail::Key key = tls_detail::make_key();
    tls_detail::Cert cert =
        tls_detail::make_cert(key.get(), "Vantrel Test CA", nullptr, nullptr, {}, 1);
    std::string pem() const { return tls_detail::pem(cert.get()); }
};

// One HTTPS server answering for `names` (which its certificate lists), signed by `ca`.
class TlsSite {
  public:
    TlsSite(const TestCa& ca, std::vector<std::string> names) : names_(std::move(names)) {
        key_ = tls_detail::make_key();
        static long serial = 100;
        cert_ = tls_detail::make_cert(key_.get(), names_.empty() ? "localhost" : names_[0],
                                      ca.cert.get(), ca.key.get(), names_, ++serial);
        server_ = std::make_unique<httplib::SSLServer>(cert_.get(), key_.get());
        if (!server_->is_valid()) throw std::runtime_error("TLS server");
    }
    ~TlsSite() { stop(); }
    TlsSite(const TlsSite&) = delete;
    TlsSite& operator=(const TlsSite&) = delete;

    httplib::Server& server() { return *server_; }

    // Serves `bytes` at `path` (again: new bytes for the same path).
    void file(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        const bool known = files_.contains(path);
        files_[path] = std::move(bytes);
        if (known) return;
        server_->Get(path, [this, path](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex_);
            r.set_content(files_[path], "application/octet-stream");
        });
    }
    // Answers `path` with a redirect to `location`.
    void redirect(const std::string& path, const std::string& location, int status = 302) {
        server_->Get(path, [location, status](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_header("Location", location);
        });
    }

    // Starts listening on a free port of 127.0.0.1.
    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // A stop before the server runs would be lost, and its thread never end.
        while (!server_->is_running()) std::this_thread::yield();
    }
    void stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    int port() const { return port_; }

    // The machine trusts `ca` and sends every name of the site here.
    void attach(simwin::SimMachine& m, const TestCa& ca) const {
        simwin::net::set_trusted_roots(m, ca.pem());
        for (const auto& n : names_)
            simwin::net::set_host(m, n, "127.0.0.1:" + std::to_string(port_));
    }

  private:
    std::vector<std::string> names_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    tls_detail::Key key_;
    tls_detail::Cert cert_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vantrel::testing
