// The service-address parser against the table that Node's WHATWG URL
// parser gave (service_urls.json, made by make_service_url_table.mjs), and
// check_service_connection on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/json.h"
#include "service_address/service_address.h"
#include "service_address/service_url.h"

namespace brelvo {
namespace {

// Checks parse_absolute_url and check_service_connection row by row against a JSON table of
// expected readings. Rows with an "international" key go to one test and the others to the
// remaining table tests, while the length limits have their own fixed cases. If the table can't be
// read or parsed, the expectation here fails and an empty array comes back, so the callers' loops
// run over nothing instead of using a missing value.
json::Json oracle_table() {
  std::ifstream in(std::string(BRELVO_SOURCE_DIR) + "/tests/service_address/service_urls.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto table = json::parse(text);
  EXPECT_TRUE(table.has_value());
  return table ? *table : json::Json::array();
}

// The 32 bytes lie inside the accepted range of 24 to 8192, so a refusal in the table tests comes
// from the address and not from the token.
const std::string kToken(32, 't');

TEST(ServiceUrl, ReadsEveryAddressAsNodesUrlParser) {
  json::Json table = oracle_table();
  // An empty or cut-off table would let the loop below pass without testing much.
  ASSERT_GT(table.size(), 100u);
  for (const auto& row : table) {
    if (row.contains("international")) continue;
    const std::string input = row["input"];
    auto url = service_url::parse_absolute_url(input);
    ASSERT_EQ(url.has_value(), row["valid"].get<bool>())
        << input << (url ? "" : " failed: " + url.error());
    if (!url) continue;
    EXPECT_EQ(url->scheme, row["scheme"].get<std::string>()) << input;
    // The table writes an absent host or port as empty text, so an absent optional is turned into
    // "" before comparing.
    EXPECT_EQ(url->host.value_or(""), row["host"].get<std::string>()) << input;
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", row["port"].get<std::string>()) << input;
    // For the user name and password only presence is compared, not the text.
    EXPECT_EQ(url->username.empty(), row["username"].get<std::string>().empty()) << input;
    EXPECT_EQ(url->password.empty(), row["password"].get<std::string>().empty()) << input;
    EXPECT_EQ(url->has_query, row["query"].get<bool>()) << input;
    EXPECT_EQ(url->has_fragment, row["fragment"].get<bool>()) << input;
  }
}

// Looks through the whole address, not just its host. The first hex digit after '%' decides: "%C3"
// stands for a byte of at least 0x80 and matches, while "%41" is plain ASCII and does not.
bool beyond_ascii(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    // A percent-encoded byte beyond ASCII ("%C3%BC", "%80").
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '8' && text[i + 1] <= 'F') {
      return true;
    }
  }
  return false;
}

// International names: whatever the standard refuses is refused, and so is
// every host beyond ASCII; valid "xn--" names read as the standard reads
// them.
TEST(ServiceUrl, InternationalHostsAreRefusedUnlessValidAscii) {
  const std::vector<std::string> valid_ascii = {
      "https://xn--bcher-kva.de/", "https://XN--BCHER-KVA.de/",
      "https://xn--ls8h.la/",      "https://xn--mgbh0fb.xn--kgbechtv/",
      "https://xn--55qx5d.cn/",    "https://xn--fiqs8s/",
      "https://xn--nxasmq6b/"};
  std::size_t rows = 0;
  // The returned table lives as long as the loop, so the references to its rows stay valid.
  for (const auto& row : oracle_table()) {
    if (!row.contains("international")) continue;
    ++rows;
    const std::string input = row["input"];
    auto url = service_url::parse_absolute_url(input);
    // An address the table calls valid is still refused when it holds bytes beyond ASCII: the
    // parser is stricter than the table here.
    if (!row["valid"].get<bool>() || beyond_ascii(input)) {
      EXPECT_FALSE(url) << input << " read as " << url->host.value_or("");
      EXPECT_EQ(check_service_connection(Connection{input, kToken}).error(), kInvalidServiceAddress)
          << input;
    }
    // Rows that are ASCII and valid but not in this list are not checked for either outcome.
    if (std::find(valid_ascii.begin(), valid_ascii.end(), input) != valid_ascii.end()) {
      ASSERT_TRUE(url) << input << ": " << url.error();
      EXPECT_EQ(url->host.value_or(""), row["host"].get<std::string>()) << input;
    }
  }
  // Shows that the filter on "international" found its rows, since the loop passes when it matches
  // none.
  EXPECT_GT(rows, 30u);
}

// What the check answers follows from the oracle's reading: refused as no
// URL, allowed for https and loopback http without credentials, query or
// fragment, refused as remote otherwise.
TEST(ServiceUrl, ConnectionCheckFollowsTheParsedAddress) {
  for (const auto& row : oracle_table()) {
    if (row.contains("international")) continue;
    const std::string input = row["input"];
    auto checked = check_service_connection(Connection{input, kToken});
    if (!row["valid"].get<bool>()) {
      ASSERT_FALSE(checked) << input;
      EXPECT_EQ(checked.error(), kInvalidServiceAddress) << input;
      continue;
    }
    const std::string host = row["host"];
    // The parsed host keeps the brackets of an IPv6 address, hence "[::1]". Other spellings count
    // as loopback only if parsing turns them into one of these three texts.
    bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    bool allowed = (row["scheme"] == "https" || (row["scheme"] == "http" && loopback)) &&
                   row["username"] == "" && row["password"] == "" && !row["query"].get<bool>() &&
                   !row["fragment"].get<bool>();
    EXPECT_EQ(checked.has_value(), allowed) << input;
    if (!checked) {
      // Each address that parses but is not allowed gets this one error, even an https address
      // refused only for its query.
      EXPECT_EQ(checked.error(), kRemoteServiceNeedsHttps) << input;
    }
  }
}

TEST(ServiceUrl, ConnectionCheckBoundsAddressAndToken) {
  struct Case {
    std::string url;
    std::size_t token_bytes;
    bool allowed;
  };
  const std::string long_path = "https://example.com/" + std::string(2048 - 20, 'a');
  ASSERT_EQ(long_path.size(), 2048u);
  // Each limit is tried on both sides: tokens of 24 and 8192 bytes pass, 23 and 8193 fail, and one
  // more character on the 2048-character address fails.
  const Case cases[] = {
      {"http://localhost:4318", 24, true},
      {"http://localhost:4318", 23, false},
      {"http://localhost:4318", 8192, true},
      {"http://localhost:4318", 8193, false},
      {long_path, 24, true},
      {long_path + "a", 24, false},
      {"https://example.com", 0, false},
  };
  for (const auto& c : cases) {
    auto checked = check_service_connection(Connection{c.url, std::string(c.token_bytes, 'k')});
    EXPECT_EQ(checked.has_value(), c.allowed) << c.url.size() << " " << c.token_bytes;
    if (!checked) {
      // A wrong length of token or address is reported like a remote address, not as
      // kInvalidServiceAddress.
      EXPECT_EQ(checked.error(), kRemoteServiceNeedsHttps);
    }
  }
}

}  // namespace
}  // namespace brelvo
