// The address rule of the sign-in pop-ups.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "desktop/sign_in.h"
#include "desktop/web_url.h"

namespace brelvo::desktop {
namespace {

struct Case {
  const char* address;
  bool admitted;
};

TEST(SignInUrl, AddressTable) {
  const Case cases[] = {
      {"about:blank", true},
      {"about:blank#x", false},
      {"about:blank?", false},
      {" about:blank", false},
      {"about:srcdoc", false},
      {"about:config", false},
      {"https://puter.com", true},
      {"https://puter.com/", true},
      {"https://puter.com/action/sign-in?embedded=1#top", true},
      {"https://auth.puter.com/x", true},
      {"https://a.b.puter.com", true},
      {"https://puter.com:8443/login", true},
      {"https://puter.com:443/", true},
      {"https://PUTER.COM/Login", true},
      {"https://Auth.Puter.Com", true},
      {"HTTPS://puter.com", true},
      {"https:puter.com/login", true},       // special schemes ignore missing slashes
      {"https:\\\\puter.com\\login", true},  // and read backslashes as slashes
      {"https://pu%74er.com/", true},        // hosts are percent-decoded
      {"http://puter.com", false},
      {"wss://puter.com", false},
      {"ftp://puter.com", false},
      {"https://user@puter.com", false},
      {"https://user:pass@puter.com", false},
      {"https://:pass@puter.com", false},
      {"https://@puter.com", true},  // an empty user name is no user name
      {"https://evil.com@puter.com", false},
      {"https://puter.com@evil.com", false},
      {"https://xputer.com", false},
      {"https://aputer.com/login", false},
      {"https://puter.com.evil.com", false},
      {"https://puter.community", false},
      {"https://evil.com/puter.com", false},
      {"https://evil.com?.puter.com", false},
      {"https://evil.com#.puter.com", false},
      {"https://", false},
      {"https://puter.com:99999", false},
      {"https://puter.com:8x", false},
      {"https://pu ter.com", false},
      {"https://[::1]", false},
      {"https://ｐｕｔｅｒ.com", false},  // would need IDNA mapping: refused
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"", false},
      {"puter.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_sign_in_url(c.address), c.admitted) << c.address;
  }
}

TEST(SignInUrl, LabelIsPrefixAndLowerCaseVersion4Uuid) {
  auto first = new_sign_in_label();
  auto second = new_sign_in_label();
  ASSERT_TRUE(first.has_value() && second.has_value());
  static const std::regex kForm(
      "puter-auth-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(*first, kForm)) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(kSignInTitle, "Puter \xE2\x80\x94 \xC4\x91\xC4\x83ng nh\xE1\xBA\xAD\x70");
}

TEST(WebUrl, ReadsSchemeCredentialsHostAndPort) {
  auto url = parse_web_url("HTTP://User:Secret@Example.COM:8080/a/b?c#d");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Secret");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path_and_after, "/a/b?c#d");

  auto plain = parse_web_url("\t https://exa\nmple.com:443 ");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->host, "example.com");
  EXPECT_FALSE(plain->port.has_value());  // the default port is no port
  EXPECT_FALSE(parse_web_url("brelvo://localhost/index.html").has_value());
}

}  // namespace
}  // namespace brelvo::desktop

namespace brelvo::desktop {
namespace {

TEST(NewWindow, SignInOpensThePopupOtherHttpsTheBrowserTheRestNothing) {
  struct Case {
    std::string_view address;
    NewWindowAction action;
  };
  for (const Case& c : std::vector<Case>{
           {"https://puter.com/login", NewWindowAction::SignInPopup},
           {"about:blank", NewWindowAction::SignInPopup},
           {"https://help.example.org/guide#start", NewWindowAction::SystemBrowser},
           {"HTTPS://Example.ORG", NewWindowAction::SystemBrowser},
           {"https://user:pw@example.org/", NewWindowAction::Refuse},
           {"http://example.org/", NewWindowAction::Refuse},
           {"file:///etc/passwd", NewWindowAction::Refuse},
           {"javascript:alert(1)", NewWindowAction::Refuse},
           {"brelvo://localhost/index.html", NewWindowAction::Refuse},
           {"", NewWindowAction::Refuse},
       }) {
    EXPECT_EQ(new_window_action(c.address), c.action) << c.address;
  }
}

}  // namespace
}  // namespace brelvo::desktop
