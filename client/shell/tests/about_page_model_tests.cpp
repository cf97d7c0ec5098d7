// The about page and the licence pages through their view models, without a
// window: the support address and its copy, the site links on the first
// brand host as the hosts change, what the browser may open, the licence read
// once per process, and the components list the build collected against
// what the application library links.
#include "client/account/account_record.h"
#include "client/account/brand_host_list.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/shell/about_rules.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/about_page_model.h"
#include "client/shell/screens/licence_files.h"
#include "client/shell/screens/licence_text_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/url_opener.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace orbiq::shell {
namespace {

using nlohmann::json;
using testing_support::runTask;

// The leading colon makes this a Qt resource path: the text comes from what is compiled in, not
// from a file on disk.
constexpr const char* engineLicence = ":/assets/licenses/engine-LICENSE.txt";

// Joins one page model to a real AppState over a scripted control plane. What the page sends out
// (clipboard texts, opened addresses, notices) lands in vectors the tests compare, so no system
// clipboard or browser is involved. Members are built in declaration order and refer to earlier
// ones, so calls_ must stay before api_, domains_ before hosts_, and all of them before state_ and
// services_.
class AboutScreen : public ::testing::Test {
 protected:
  AboutScreen() {
    page_.setClipboardWriter([this](const QString& text) { copied_.push_back(text); });
    // The address is recorded whatever the answer is. browserStarts_ is read at the time of the
    // call, so a test can play a browser that fails to start by changing it first.
    page_.setUrlOpener([this](const QUrl& url) {
      opened_.push_back(url.toString());
      return browserStarts_;
    });
    // Both vectors grow together, so an entry in errors_ belongs to the notice at the same index.
    QObject::connect(&page_, &AboutPageModel::notice, [this](const QString& text, bool isError) {
      notices_.push_back(text);
      errors_.push_back(isError);
    });
    page_.setServices(&services_);
  }

  // Takes only the "site" object and sends it through the real parser and the record, the way a
  // live answer would travel. The tests read the page straight afterwards, so they rely on the
  // load being complete when runTask returns.
  void publicConfig(const json& site) {
    api_.publicConfigDocument = account::parsePublicConfig(json{{"site", site}});
    runTask(state_.record().loadPublicConfig());
  }

  // Deleted together with the fixture, so settings written by one test do not reach the next.
  QTemporaryDir folder_;
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane api_{calls_};
  // The first entry is the host the site links use until a test makes another one sticky.
  static constexpr std::string_view domains_[] = {"api.orbiq.example", "api-b1.orbiq.example"};
  account::BrandHostList hosts_{domains_};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(folder_.filePath("settings.ini"));
  AppState state_{api_, *preferences_, hosts_, std::make_unique<account::testing::ManualTimer>()};
  ScreenServices services_{ScreenServices::Parts{.appState = &state_}};
  AboutPageModel page_;
  bool browserStarts_ = true;
  std::vector<QString> copied_;
  std::vector<QString> opened_;
  std::vector<QString> notices_;
  std::vector<bool> errors_;
};

// The version is spelled out here, in the components list test below and in the account page test,
// so raising it means changing all three.
TEST_F(AboutScreen, NameAndVersion) {
  EXPECT_EQ(page_.productName(), QStringLiteral("Orbiq"));
  EXPECT_EQ(page_.versionText(), QStringLiteral("版本 2.0.0"));
}

// The cases run in order on one page and one record. What matters is missing against empty:
// without support_email the built-in address shows, while an empty string counts as a value and
// hides the row.
TEST_F(AboutScreen, TheMailRowShowsAndCopiesTheSupportAddressAndHidesForAnEmptyOne) {
  struct Case {
    const char* name;
    std::optional<json> site;  // none: no public configuration yet
    QString shown;
  };
  const Case cases[] = {
      {"no public configuration", std::nullopt, QStringLiteral("support@orbiq.example")},
      {"a site without support_email", json{{"name", "Orbiq"}}, QStringLiteral("support@orbiq.example")},
      {"the site's own address", json{{"name", "Orbiq"}, {"support_email", "help@orbiq.cn"}},
       QStringLiteral("help@orbiq.cn")},
      {"empty text", json{{"name", "Orbiq"}, {"support_email", ""}}, QString()},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.name);
    // The case without a configuration has to stay first: nothing here takes a loaded one away
    // again.
    if (tried.site) publicConfig(*tried.site);
    copied_.clear();
    notices_.clear();
    errors_.clear();
    EXPECT_EQ(page_.supportAddress(), tried.shown);
    EXPECT_EQ(page_.mailRowVisible(), !tried.shown.isEmpty());
    // Called for the hidden row as well. With no address the copy must leave the clipboard alone
    // and must not report a success.
    page_.copySupportAddress();
    if (tried.shown.isEmpty()) {
      EXPECT_TRUE(copied_.empty());
      EXPECT_TRUE(notices_.empty());
    } else {
      EXPECT_EQ(copied_, std::vector<QString>{tried.shown});
      EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("邮箱已复制")});
      EXPECT_EQ(errors_, std::vector<bool>{false});
    }
  }
}

// The links are worked out from the current head of the host list and not kept from the start, so
// the same page object gives new addresses once the order changes.
TEST_F(AboutScreen, TermsAndPrivacyFollowTheFirstBrandHost) {
  EXPECT_EQ(page_.termsLink(), QStringLiteral("https://api.orbiq.example/terms"));
  EXPECT_EQ(page_.privacyLink(), QStringLiteral("https://api.orbiq.example/privacy"));
  int changes = 0;
  QObject::connect(&page_, &AboutPageModel::changed, [&changes] { ++changes; });
  // A backup answered: it leads the list from now on, and the record tells.
  hosts_.makeSticky("api-b1.orbiq.example");
  // The test changes the list directly and then announces it through the record; the page has to
  // pass that on as its own changed signal, or bindings would go on showing the old links.
  state_.record().noteHostsChanged();
  // One signal is enough for bindings to read the links again; how many more follow is left open.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(page_.termsLink(), QStringLiteral("https://api-b1.orbiq.example/terms"));
  EXPECT_EQ(page_.privacyLink(), QStringLiteral("https://api-b1.orbiq.example/privacy"));
  page_.openTerms();
  page_.openPrivacy();
  page_.openEngineSource();
  EXPECT_EQ(opened_, (std::vector<QString>{QStringLiteral("https://api-b1.orbiq.example/terms"),
                                           QStringLiteral("https://api-b1.orbiq.example/privacy"),
                                           QStringLiteral("https://github.com/SagerNet/sing-box")}));
  EXPECT_TRUE(notices_.empty());
}

// The opener is called and answers false, so opened_ still holds the address. It is that answer,
// not a refused address, that becomes the error notice here.
TEST_F(AboutScreen, ABrowserThatDoesNotStartIsAnErrorToast) {
  browserStarts_ = false;
  page_.openTerms();
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("无法打开浏览器")});
  EXPECT_EQ(errors_, std::vector<bool>{true});
}

TEST(BrowserAddresses, OnlyHttpAndHttpsReachTheBrowser) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.orbiq.example/terms", true}, {"HTTP://example.com", true},
      {"http://[2001:db8::1]:8080/x", true},     {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},             {"ftp://example.com/a", false},
      {"https://", false},                       {"/terms", false},
      {"", false},                               {"mailto:help@orbiq.cn", false},
  };
  for (const auto& [address, opens] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(isBrowserAddress(address), opens);
    int calls = 0;
    // The opener answers true, since its first call makes calls 1. A failure can therefore come
    // only from the address being refused before the opener is reached, which is why both checks
    // below hang on the same flag.
    const std::optional<QString> failure =
        openInBrowser([&calls](const QUrl&) { return ++calls > 0; }, QString::fromUtf8(address));
    EXPECT_EQ(calls, opens ? 1 : 0) << "nothing else is handed to the system";
    EXPECT_EQ(failure.has_value(), !opens);
  }
}

// The counting reader passes through to the real readFile, so the text is genuine while the reads
// can be counted. Two page models over one LicenceFiles stand for opening the screen twice; the
// second has to be served from the cache.
TEST(LicencePage, TheEngineLicenceIsTheWholeGplAndIsReadOncePerProcess) {
  int reads = 0;
  LicenceFiles files([&reads](const QString& path) {
    ++reads;
    return LicenceFiles::readFile(path);
  });
  QString firstText;
  for (int opening = 0; opening < 2; ++opening) {
    LicenceTextModel page;
    page.setFiles(files);
    EXPECT_EQ(page.text(), QString()) << "nothing shows before the source is set";
    page.setSource(QString::fromUtf8(engineLicence));
    if (opening == 0) firstText = page.text();
    EXPECT_EQ(page.text(), firstText);
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(files.reads(), 1);
  EXPECT_TRUE(firstText.startsWith(QStringLiteral("                    GNU GENERAL PUBLIC LICENSE")));
  EXPECT_TRUE(firstText.contains(QStringLiteral("Version 3, 29 June 2007")));
  EXPECT_TRUE(firstText.contains(QStringLiteral("END OF TERMS AND CONDITIONS")));
  // The reference is the copy Debian systems install, so this test needs such a machine and stops
  // at the ASSERT elsewhere.
  QFile debian(QStringLiteral("/usr/share/common-licenses/GPL-3"));
  ASSERT_TRUE(debian.open(QIODevice::ReadOnly));
  EXPECT_EQ(firstText, QString::fromUtf8(debian.readAll())) << "the full text, unchanged";

  // The pages the screens make share one process-wide cache.
  const int before = LicenceFiles::shared().reads();
  for (int opening = 0; opening < 2; ++opening) {
    LicenceTextModel page;
    page.setSource(QString::fromUtf8(engineLicence));
    EXPECT_EQ(page.text(), firstText);
  }
  // Something earlier in the process may already have filled the shared cache, so only the
  // difference counts: 0 when the text was there, 1 when the first opening read it.
  EXPECT_LE(LicenceFiles::shared().reads() - before, 1);
}

// Only a successful read is kept. The first call fails and gives an empty text, the second reads
// again and succeeds, the third comes from the cache: three calls, two reads. Keeping the failure
// would leave the page blank for the rest of the process.
TEST(LicencePage, AFileThatCannotBeReadIsTriedAgain) {
  int reads = 0;
  LicenceFiles files([&reads](const QString&) -> std::optional<QByteArray> {
    if (++reads == 1) return std::nullopt;
    return QByteArray("licence");
  });
  EXPECT_EQ(files.text(QStringLiteral(":/x")), QString());
  EXPECT_EQ(files.text(QStringLiteral(":/x")), QStringLiteral("licence"));
  EXPECT_EQ(files.text(QStringLiteral(":/x")), QStringLiteral("licence"));
  EXPECT_EQ(reads, 2);
}

TEST(OpenSourceComponents, EachComponentTextIsItsCopyrightThenTheLicencesItNames) {
  const std::vector<OpenSourceComponent> components = parseOpenSourceComponents(R"({
    "components": [{"name": "pcre2", "version": "10.42", "packages": ["libpcre2-8-0"],
                    "libraries": ["libpcre2-8.so.0"], "copyright": "Copyright PCRE", "licences": ["GPL-2"]},
                   {"name": "nlohmann-json3", "version": "3.11.2", "packages": ["nlohmann-json3-dev"],
                    "libraries": [], "copyright": "MIT", "licences": []}],
    "licences": {"GPL-2": "GNU GENERAL PUBLIC LICENSE Version 2"}})");
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].name, "pcre2");
  EXPECT_EQ(components[0].libraries, std::vector<std::string>{"libpcre2-8.so.0"});
  // Only the two ends are pinned, so the wording that introduces a licence may change as long as
  // its name, a blank line and the full text close the result.
  EXPECT_TRUE(components[0].licenceText.starts_with("Copyright PCRE\n"));
  EXPECT_TRUE(components[0].licenceText.ends_with("GPL-2\n\nGNU GENERAL PUBLIC LICENSE Version 2"));
  EXPECT_EQ(components[1].licenceText, "MIT");
  // Missing fields and a licence name without a text both end in an exception, so an incomplete
  // list cannot pass as a shorter one.
  EXPECT_THROW(parseOpenSourceComponents(R"({"components": [{"name": "x"}], "licences": {}})"), json::exception);
  EXPECT_THROW(parseOpenSourceComponents(
                   R"({"components": [{"name": "x", "version": "1", "libraries": [], "copyright": "",
                                       "licences": ["GPL-9"]}], "licences": {}})"),
               json::exception)
      << "a licence named but not carried";
}

// What the application library needs, as its dynamic section says.
QStringList neededLibraries(const QString& binary) {
  QProcess readelf;
  // Needs readelf on the PATH. It lists the direct dependencies only, not what those libraries
  // load in turn; --wide keeps long entries from being broken up before the pattern sees them.
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), binary});
  // ASSERT cannot be used in a function that returns a value. After a failure the list comes back
  // short or empty, and the caller's size check stops the test.
  EXPECT_TRUE(readelf.waitForFinished(20000));
  QStringList needed;
  // Captures the name in the brackets: "(NEEDED) Shared library: [libcurl.so.4]" gives
  // libcurl.so.4.
  const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
  for (auto match = entry.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); match.hasNext();) {
    needed.append(match.next().captured(1));
  }
  return needed;
}

// Works on the list the build really made, not on a sample. The rows are gathered into sets of
// names and libraries, and the library's own dependencies are looked up there, so linking
// something new without a row for it fails here with the library's name.
TEST(OpenSourceComponents, TheListHoldsEveryLibraryTheApplicationLinksWithItsLicence) {
  OpenSourceComponentsModel page;
  EXPECT_EQ(page.applicationName(), QStringLiteral("Orbiq"));
  EXPECT_EQ(page.applicationVersion(), QStringLiteral("2.0.0"));
  std::set<QString> names;
  std::set<QString> libraries;
  for (const QVariant& row : page.components()) {
    const QVariantMap component = row.toMap();
    const QString name = component.value("name").toString();
    names.insert(name);
    // The row carries the library names as one text joined by this mark. SkipEmptyParts matters
    // for a component without libraries, whose empty text would otherwise add an empty name to the
    // set.
    for (const QString& library : component.value("libraries").toString().split(QStringLiteral("、"), Qt::SkipEmptyParts)) {
      libraries.insert(library);
    }
    EXPECT_FALSE(component.value("version").toString().isEmpty()) << name.toStdString();
    EXPECT_TRUE(component.value("licence").toString().contains(QStringLiteral("copyright"), Qt::CaseInsensitive))
        << name.toStdString();
  }
  // Checked by name because the lookup below cannot miss everything: nlohmann-json3, for one, is
  // header-only and leaves no entry in the dynamic section.
  for (const char* expected : {"qt6-base", "qt6-declarative", "qcoro", "curl", "openssl", "pcre2", "qtkeychain",
                               "nlohmann-json3", "glibc", "gcc-12"}) {
    EXPECT_TRUE(names.count(QString::fromUtf8(expected))) << expected;
  }
  const QStringList needed = neededLibraries(QStringLiteral(ORBIQ_APP_LIBRARY));
  // Without this floor an empty answer from readelf would let the loop below pass without checking
  // anything.
  ASSERT_GE(needed.size(), 8) << "the application library's dynamic section";
  for (const QString& library : needed) EXPECT_TRUE(libraries.count(library)) << library.toStdString();
  // The GPL's own text among the licences carried.
  bool gpl = false;
  for (const QVariant& row : page.components()) {
    gpl = gpl || row.toMap().value("licence").toString().contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE"));
  }
  EXPECT_TRUE(gpl) << "Qt's copyright file points to the LGPL: its text comes along";
}

}  // namespace
}  // namespace orbiq::shell
