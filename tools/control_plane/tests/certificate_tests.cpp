#include "tools/control_plane/certificate_builder.h"
#include "tools/control_plane/development_ca.h"
#include "tools/control_plane/openssl_pem.h"
#include "tools/control_plane/state_folder.h"
#include "tools/control_plane/tests/test_client.h"
#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace orbiq::control_plane::testing {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::string readText(const std::filesystem::path& path) { return readFileIfPresent(path).value_or(""); }

// Seconds from now to the certificate time (negative: in the past).
double secondsFromNow(const ASN1_TIME* moment) {
  int days = 0;
  int seconds = 0;
  EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, moment), 1);
  return days * 86400.0 + seconds;
}

TEST(Certificates, AuthorityIsCreatedOnceAndTrustedAcrossRestarts) {
  TemporaryFolder folder;
  const std::filesystem::path state = folder.path() / "new" / "state";
  std::string firstServerPem;
  {
    auto server = startServer(state);
    firstServerPem = readText(state / "server.pem");
  }
  const std::string authority = readCaCertificatePem(state);
  std::ofstream(folder.path() / "trusted.pem") << authority;

  auto server = startServer(state);
  EXPECT_EQ(readCaCertificatePem(state), authority);
  EXPECT_EQ(server->caCertificatePem(), authority);
  EXPECT_NE(readText(state / "server.pem"), firstServerPem) << "each start issues a fresh server certificate";
  const httplib::Result result =
      makeClient(server->listenAddresses()[0], testHost, folder.path() / "trusted.pem")->Get("/api/v1/dev/echo");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);

  EXPECT_EQ(modeOf(state), 0700u);
  EXPECT_EQ(modeOf(state / "ca-key.pem"), 0600u);
  EXPECT_EQ(modeOf(state / "server-key.pem"), 0600u);
}

TEST(Certificates, ServerCertificateCoversTheGivenNamesAndAddressesOnly) {
  const TestServer server(2);
  const struct {
    std::string host;
    std::size_t address;
    bool verified;
  } cases[] = {
      {testHost, 0, true},
      {server.address(0).ip, 0, true},
      {server.address(1).ip, 1, true},
      {"other.orbiq.test", 0, false},
      {"orbiq.test", 0, false},
  };
  for (const auto& entry : cases) {
    const httplib::Result result = server.client(entry.host, entry.address)->Get("/api/v1/dev/echo");
    if (entry.verified) {
      EXPECT_TRUE(result) << entry.host << ": " << httplib::to_string(result.error());
    } else {
      EXPECT_EQ(result.error(), httplib::Error::SSLServerVerification) << entry.host;
    }
  }

  const TestServer another;
  const httplib::Result result =
      makeClient(server.address(), testHost, another.folder() / "trusted-ca.pem")->Get("/api/v1/dev/echo");
  EXPECT_EQ(result.error(), httplib::Error::SSLServerVerification) << "trusting another authority";
}

TEST(Certificates, ValidityAndUsage) {
  const TestServer server;
  const Certificate authority = certificateFromPem(readText(server.folder() / "state" / "ca.pem"));
  const Certificate issued = certificateFromPem(readText(server.folder() / "state" / "server.pem"));

  EXPECT_EQ(X509_check_ca(authority.get()), 1);
  EXPECT_NE(X509_get_key_usage(authority.get()) & KU_KEY_CERT_SIGN, 0u);
  EXPECT_GT(secondsFromNow(X509_get0_notAfter(authority.get())), 9 * 365 * 86400.0);

  EXPECT_EQ(X509_check_ca(issued.get()), 0);
  EXPECT_EQ(X509_check_purpose(issued.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(X509_check_issued(authority.get(), issued.get()), X509_V_OK);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(issued.get())), 256);
  // Clients whose clocks run a little behind still accept it.
  EXPECT_NEAR(secondsFromNow(X509_get0_notBefore(issued.get())), -3600, 120);
  EXPECT_NEAR(secondsFromNow(X509_get0_notAfter(issued.get())), 30 * 86400.0, 120);
}

TEST(Certificates, AuthorityWithoutItsKeyIsNeverReplaced) {
  TemporaryFolder folder;
  const std::filesystem::path state = folder.path() / "state";
  startServer(state).reset();
  const std::string authority = readCaCertificatePem(state);

  const PrivateKey otherKey = generateP256Key();
  writeFileReplacing(state / "ca-key.pem", privateKeyToPem(*otherKey), 0600);
  EXPECT_THROW(startServer(state), std::runtime_error) << "a key that does not match";

  std::filesystem::remove(state / "ca-key.pem");
  EXPECT_THROW(startServer(state), std::runtime_error) << "no key";
  EXPECT_EQ(readCaCertificatePem(state), authority);
}

TEST(Certificates, AlpnChoosesHttp11WhenOffered) {
  const TestServer server;
  const std::string request = "GET /api/v1/dev/echo HTTP/1.1\r\nHost: api.orbiq.test\r\nConnection: close\r\n\r\n";
  const struct {
    std::vector<std::string> offered;
    std::string chosen;
  } cases[] = {
      {{"http/1.1"}, "http/1.1"},
      {{"h2", "http/1.1"}, "http/1.1"},
      {{"h2"}, ""},
      {{}, ""},
  };
  for (const auto& entry : cases) {
    const RawExchange exchange =
        exchangeRaw(server.address(), server.server().caCertificatePem(), testHost, request, entry.offered);
    ASSERT_TRUE(exchange.handshakeDone);
    EXPECT_EQ(exchange.protocol, entry.chosen);
    const std::vector<RawAnswer> answers = splitAnswers(exchange.received);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
  }
}

}  // namespace
}  // namespace orbiq::control_plane::testing
