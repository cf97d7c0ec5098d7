/*
 * Checks how the list of API hosts is built, ordered, saved and restored. Built-in hosts, a
 * configured primary with backups and one sticky host feed a single candidate list, and the tests
 * read the result mostly through candidates(). Input that fails the host name pattern is dropped
 * without an exception, whether it comes from the constructor, an update or saved JSON.
 */
#include "client/account/brand_host_list.h"

#include <gtest/gtest.h>

#include "client/account/brand_constants.h"

namespace orbiq::account {
namespace {

using nlohmann::json;
using Hosts = std::vector<std::string>;

// "not valid" has a space and no dot, so it must never show up among the candidates.
constexpr std::string_view builtIn[] = {"p.brand.example", "b1.brand.example", "not valid", "b2.brand.example"};

TEST(BrandHostList, HostNamePattern) {
  // The two long names differ by one character at the total limit: four labels of 61 and three
  // dots make 247, and ".abcde" brings that to 253. Labels of 61 stay under the limit of 63, so
  // the total length alone decides. The final newline case matters because some regex engines let
  // $ match before it.
  const struct {
    std::string host;
    bool valid;
  } cases[] = {
      {"api.example.com", true},
      {"a.b", true},
      {"x-1.y2.com", true},
      {"localhost", false},           // one label
      {"API.example.com", false},     // capitals are lowered before the check, never accepted as given
      {"a_b.example.com", false},
      {"-a.example.com", false},
      {"a-.example.com", false},
      {"a.example.1com", false},      // the last label starts with a letter
      {"a..example.com", false},
      {"example.com.", false},
      {"", false},
      {std::string(63, 'a') + ".com", true},
      {std::string(64, 'a') + ".com", false},
      {std::string(61, 'a') + "." + std::string(61, 'b') + "." + std::string(61, 'c') + "." + std::string(61, 'd') + ".abcde", true},    // 253
      {std::string(61, 'a') + "." + std::string(61, 'b') + "." + std::string(61, 'c') + "." + std::string(61, 'd') + ".abcdef", false},  // 254
      {"a.example.com\n", false},
  };
  for (const auto& entry : cases) EXPECT_EQ(isValidBrandHost(entry.host), entry.valid) << entry.host;
}

TEST(BrandHostList, CandidateOrderWithoutDuplicates) {
  BrandHostList hosts(builtIn);
  EXPECT_EQ(hosts.candidates(), (Hosts{"p.brand.example", "b1.brand.example", "b2.brand.example"}));
  // The order is sticky host, configured primary, first built-in host, configured backups, then
  // the remaining built-in ones. A host keeps its earliest place, so p.brand.example stays ahead
  // of b2.brand.example although the backups list it last. The update has to come before
  // makeSticky, since c1.example.com is no candidate until then.
  EXPECT_TRUE(hosts.update("Conf.Example.com", {"b2.brand.example", "c1.example.com", "p.brand.example"}));
  hosts.makeSticky("c1.example.com");
  EXPECT_EQ(hosts.candidates(), (Hosts{"c1.example.com", "conf.example.com", "p.brand.example", "b2.brand.example",
                                       "b1.brand.example"}));
  EXPECT_EQ(hosts.firstCandidate(), "c1.example.com");
  EXPECT_TRUE(hosts.isCandidate("b1.brand.example"));
  EXPECT_FALSE(hosts.isCandidate("not valid"));
}

TEST(BrandHostList, UpdateCleansAndReportsChanges) {
  BrandHostList hosts(builtIn);
  Hosts twelve;
  for (int index = 1; index <= 12; ++index) twelve.push_back("h" + std::to_string(index) + ".example.com");
  EXPECT_TRUE(hosts.update(std::nullopt, twelve));
  // Backups are cut to the first eight, so h9 to h12 are gone. The repeated update below still
  // reports no change, although it passes twelve names again.
  EXPECT_EQ(hosts.configuredBackups().size(), 8u);
  EXPECT_EQ(hosts.configuredBackups().back(), "h8.example.com");
  EXPECT_FALSE(hosts.update(std::nullopt, twelve));  // the same again: no change

  EXPECT_TRUE(hosts.update("bad_name.example.com", {"single", "OK.Example.com"}));
  EXPECT_EQ(hosts.configuredPrimary(), std::nullopt);
  EXPECT_EQ(hosts.configuredBackups(), (Hosts{"ok.example.com"}));
  // An update replaces the earlier configuration instead of adding to it. The result is true
  // because the empty list removes ok.example.com; the primary was unset before and stays so.
  EXPECT_TRUE(hosts.update("nodot", {}));
  EXPECT_EQ(hosts.configuredPrimary(), std::nullopt);
}

TEST(BrandHostList, StickyOnlyForCandidates) {
  BrandHostList hosts(builtIn);
  hosts.makeSticky("elsewhere.example.com");
  EXPECT_EQ(hosts.stickyHost(), std::nullopt);
  hosts.makeSticky("b2.brand.example");
  EXPECT_EQ(hosts.firstCandidate(), "b2.brand.example");
}

TEST(BrandHostList, SavedStateRoundTrip) {
  BrandHostList hosts(builtIn);
  EXPECT_EQ(hosts.savedState(), json::parse(R"({"p":null,"b":[],"s":null})"));
  hosts.update("conf.example.com", {"c1.example.com"});
  hosts.makeSticky("c1.example.com");
  const json saved = hosts.savedState();
  EXPECT_EQ(saved, json::parse(R"({"p":"conf.example.com","b":["c1.example.com"],"s":"c1.example.com"})"));

  BrandHostList restored(builtIn);
  restored.restore(saved);
  EXPECT_EQ(restored.candidates(), hosts.candidates());
}

TEST(BrandHostList, RestoreIgnoresWhatItCannotUse) {
  BrandHostList hosts(builtIn);
  // A sticky host that is no longer a candidate is dropped on its own, while the rest of the saved
  // state is kept.
  hosts.restore(json::parse(R"({"p":"conf.example.com","b":["c1.example.com"],"s":"gone.example.com"})"));
  EXPECT_EQ(hosts.stickyHost(), std::nullopt);  // not a candidate
  EXPECT_EQ(hosts.configuredPrimary(), "conf.example.com");

  for (const char* value : {R"([1,2])", R"("text")", R"(null)"}) {
    BrandHostList untouched(builtIn);
    untouched.restore(json::parse(value));
    EXPECT_EQ(untouched.candidates(), (Hosts{"p.brand.example", "b1.brand.example", "b2.brand.example"})) << value;
  }
  BrandHostList wrongTypes(builtIn);
  // Members of the wrong type count as absent, even when the array under s holds a valid host.
  wrongTypes.restore(json::parse(R"({"p":5,"b":"x","s":["p.brand.example"]})"));
  EXPECT_EQ(wrongTypes.savedState(), json::parse(R"({"p":null,"b":[],"s":null})"));
}

TEST(BrandHostList, BuiltInDomainsAreValid) {
  for (const std::string_view domain : builtInBrandDomains) EXPECT_TRUE(isValidBrandHost(domain)) << domain;
  const BrandHostList hosts(builtInBrandDomains);
  // Equal sizes also prove that the built-in domains contain no duplicates, as candidates() would
  // have merged them.
  EXPECT_EQ(hosts.candidates().size(), builtInBrandDomains.size());
}

}  // namespace
}  // namespace orbiq::account
