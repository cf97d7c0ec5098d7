// The client never trusts the system's certificate store. This program gives
// itself a private mount namespace, adds the development control plane's CA
// to /etc/ssl/certs there (both the bundle and the hashed folder), shows that
// plain libcurl now trusts the server, and that the client still refuses it.
#include <sched.h>
#include <sys/mount.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "client/account/api_client.h"
#include "client/account/transport/trust_roots.h"
#include "client/storage/secure_store.h"
#include "client/testing/run_task.h"
#include "tools/control_plane/control_plane_server.h"

namespace fs = std::filesystem;

namespace orbiq::account {
namespace {

using namespace std::chrono_literals;

std::string serverAddress;
std::string serverCa;
std::string mountProblem;

// "<hash>.0", the name OpenSSL looks for in a certificate folder.
std::string hashedName(const std::string& pem) {
  BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr);
  BIO_free(input);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
  X509_free(certificate);
  return name;
}

// The system store with the development CA added, mounted over /etc/ssl/certs.
void trustServerSystemWide(const fs::path& folder) {
  const fs::path certificates = folder / "certs";
  fs::copy("/etc/ssl/certs", certificates, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::ofstream(certificates / "ca-certificates.crt", std::ios::app) << "\n" << serverCa;
  std::ofstream(certificates / hashedName(serverCa)) << serverCa;
  if (::mount(certificates.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
    mountProblem = "cannot bind-mount over /etc/ssl/certs";
  }
}

TEST(SystemTrust, SystemTrustedServerIsStillRefused) {
  if (!mountProblem.empty()) GTEST_SKIP() << mountProblem;

  // The control: libcurl with its defaults trusts the server through the system store.
  CURL* plain = curl_easy_init();
  const std::string resolve = "api.brand.test:443:" + serverAddress;
  curl_slist* entries = curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(plain, CURLOPT_URL, "https://api.brand.test/api/v1/dev/echo");
  curl_easy_setopt(plain, CURLOPT_RESOLVE, entries);
  curl_easy_setopt(plain, CURLOPT_NOBODY, 1L);
  const CURLcode plainResult = curl_easy_perform(plain);
  curl_easy_cleanup(plain);
  curl_slist_free_all(entries);
  ASSERT_EQ(plainResult, CURLE_OK) << curl_easy_strerror(plainResult);

  // The client, with only its built-in roots, refuses the same server.
  auto resolver = std::make_shared<FixedResolver>();
  resolver->add("api.brand.test", {*IpAddress::parse(serverAddress)});
  HttpsClientSettings settings;
  settings.trustedRootsPem = builtInTrustRoots();
  HttpsClient http(resolver, settings);
  HttpRequest request;
  request.url = "https://api.brand.test/api/v1/dev/echo";
  try {
    testing_support::runTask(http.fetch(request, 5s, 5s));
    ADD_FAILURE() << "the client trusted the system store";
  } catch (const HostUnreachable& error) {
    EXPECT_TRUE(error.isTlsFailure()) << error.what();
  }
}

}  // namespace
}  // namespace orbiq::account

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Before any thread starts: a mount namespace of our own, so the change to
  // /etc/ssl/certs is seen by this process only and goes away with it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    orbiq::account::mountProblem = "no private mount namespace (needs root)";
  }
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  std::random_device seed;
  std::uniform_int_distribution<int> octet(1, 250);
  orbiq::account::serverAddress = "127." + std::to_string(octet(seed)) + "." + std::to_string(octet(seed)) + ".2";
  orbiq::control_plane::ControlPlaneServer server(orbiq::control_plane::ServerOptions{
      fs::path(folder.path().toStdString()) / "state",
      {orbiq::control_plane::ListenAddress{orbiq::account::serverAddress, 443}},
      {"api.brand.test"}});
  orbiq::account::serverCa = server.caCertificatePem();
  if (orbiq::account::mountProblem.empty()) orbiq::account::trustServerSystemWide(fs::path(folder.path().toStdString()));
  return RUN_ALL_TESTS();
}
