// The embedded front end: lookups with their fall-backs, decoding of every
// entry, the script hashes against the files as served, and the files the
// program carries for others than the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/sha256.h"
#include "desktop/app_config.h"
#include "desktop/front_end_assets.h"

namespace brelvo::test {
// Declared by hand, so the namespace, name and return type have to be kept equal to the
// definition's.
const desktop::AssetTable& fixture_assets();
}

namespace brelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An ASSERT can't be used in a function that returns a value. A failed decode is recorded and
// gives an empty string, so the caller's comparison goes on without touching a missing result.
std::string text_of(const FrontEndAssets& assets, const AssetEntry& entry) {
  auto bytes = assets.decode(entry);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Gives the path of the entry that was found in the end, which after a fall-back differs from the
// request. Each log line is copied, since the callback gets only a view of it.
std::string served_path(const FrontEndAssets& assets, std::string_view request,
                        std::vector<std::string>* log = nullptr) {
  auto served = assets.serve(request, [&](std::string_view line) {
    if (log) log->emplace_back(line);
  });
  EXPECT_TRUE(served.has_value()) << request;
  return served ? std::string(served->entry->path) : std::string();
}

// The form in which a Content-Security-Policy lists a script: the base64 of the SHA-256 digest,
// with the prefix and the single quotes as part of the text.
std::string source_expression(const std::vector<std::uint8_t>& plain) {
  auto digest = sha256::digest(std::span<const std::uint8_t>(plain));
  return "'sha256-" +
         base64::encode(std::span<const std::uint8_t>(digest->data(), digest->size())) + "'";
}

class RealFrontEnd : public ::testing::Test {
 protected:
  FrontEndAssets assets{embedded_front_end()};
};

TEST_F(RealFrontEnd, RootEmptyAndUnknownRoutesServeTheEntryPage) {
  EXPECT_EQ(served_path(assets, "/"), "/index.html");
  EXPECT_EQ(served_path(assets, ""), "/index.html");
  // One line per miss, each naming the next path to try. The last try succeeds and logs nothing,
  // so four lookups leave three lines.
  std::vector<std::string> log;
  EXPECT_EQ(served_path(assets, "/studio/maker", &log), "/index.html");
  EXPECT_THAT(
      log, ElementsAre("Asset `/studio/maker` not found; fallback to /studio/maker.html",
                       "Asset `/studio/maker.html` not found; fallback to /studio/maker/index.html",
                       "Asset `/studio/maker/index.html` not found; fallback to /index.html"));
}

TEST_F(RealFrontEnd, StyleSheetWithoutItsEndingFallsBackToTheEntryPage) {
  for (const AssetEntry& entry : assets.entries()) {
    std::string_view path = entry.path;
    if (!path.ends_with(".css")) continue;
    // Shortens only the local view; entry.path stays whole for the second check below.
    path.remove_suffix(4);
    EXPECT_EQ(served_path(assets, path), "/index.html");
    EXPECT_EQ(served_path(assets, entry.path), entry.path);
  }
}

TEST_F(RealFrontEnd, EveryEntryDecodesToItsPlainSize) {
  ASSERT_FALSE(assets.entries().empty());
  for (const AssetEntry& entry : assets.entries()) {
    auto plain = assets.decode(entry);
    ASSERT_TRUE(plain.has_value()) << entry.path;
    EXPECT_EQ(plain->size(), entry.plain_size) << entry.path;
    // Compares addresses, not contents: the lookup has to return this very entry. Two entries with
    // the same path would fail here, as one lookup can't return both.
    EXPECT_EQ(assets.find(entry.path), &entry);
  }
}

TEST_F(RealFrontEnd, ScriptHashesAreTheDigestsOfTheServedScripts) {
  std::set<std::string> expected;
  for (const AssetEntry& entry : assets.entries()) {
    if (!entry.path.ends_with(".js")) continue;
    // Hashed after decoding, because a browser checks the script text it runs and not the
    // compressed bytes in the table.
    expected.insert(source_expression(*assets.decode(entry)));
  }
  std::set<std::string> listed(assets.global_script_hashes().begin(),
                               assets.global_script_hashes().end());
  EXPECT_EQ(listed, expected);
  // The set has swallowed any repeats, so equal sizes mean that no hash is listed twice.
  EXPECT_EQ(listed.size(), assets.global_script_hashes().size());
  // 8 characters of quote and prefix, 44 of base64 for the 32 bytes of the digest, and the closing
  // quote: 53.
  for (std::string_view hash : assets.global_script_hashes()) EXPECT_EQ(hash.size(), 53u);
  EXPECT_THAT(assets.page_script_hashes("/index.html"), IsEmpty());
}

TEST_F(RealFrontEnd, EntryPageCarriesItsAttributes) {
  std::string html = text_of(assets, *assets.find("/index.html"));
  EXPECT_THAT(html, HasSubstr("<html lang=\"vi\">"));
  EXPECT_THAT(html, HasSubstr("<title>Brelvo</title>"));
  EXPECT_THAT(html, HasSubstr("<meta name=\"theme-color\" content=\"#171c22\""));
  EXPECT_THAT(html, HasSubstr("brand/brelvo-logo.svg"));
  EXPECT_THAT(html, HasSubstr("<div id=\"root\"></div>"));
  EXPECT_THAT(html, HasSubstr("<script type=\"module\""));
  EXPECT_THAT(html, HasSubstr("rel=\"stylesheet\""));
  EXPECT_NE(assets.find("/brand/brelvo-logo.svg"), nullptr);
}

TEST_F(RealFrontEnd, EntryPagePolicyNamesEveryScriptHashAndNoPageHash) {
  auto context = build_app_context(assets);
  ASSERT_TRUE(context.has_value()) << context.error();
  std::string policy = page_policy(*context, "/index.html");
  std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
  for (std::string_view hash : assets.global_script_hashes()) script_src.append(" ").append(hash);
  // The semicolon right after the last hash shows that no page hash follows in this directive.
  EXPECT_THAT(policy, HasSubstr(script_src + ";"));
  // Each hash adds its 53 characters and a space, so three of them would add 162. An exact length
  // shows that nothing else in the policy has grown.
  EXPECT_EQ(policy.size(), kProductionPolicy.size() + 54 * assets.global_script_hashes().size());
}

// The files the page does not read but the program carries: the notices,
// the PNG logo, the outline font, and a sample for every font the page's
// lists and the template runtime name.
TEST_F(RealFrontEnd, ServesTheShippedFilesOfThePage) {
  // A missing file would be served as the entry page, so a result alone proves nothing; the path
  // has to be the one asked for. Otherwise the empty string makes the caller's content check fail
  // as well.
  auto served_text = [&](std::string_view path, std::string_view type) {
    auto served = assets.serve(path);
    EXPECT_TRUE(served && served->entry->path == path) << path;
    if (!served || served->entry->path != path) return std::string();
    EXPECT_EQ(served->content_type, type) << path;
    return text_of(assets, *served->entry);
  };
  std::string notices = served_text("/native-geometry-NOTICES.txt", "text/plain");
  for (const char* part : {"manifold-3d ", "libpolyclipping22 ", "libwebkit2gtk-4.1-0 ", "ONNX Runtime",
                           "waifu2x", "react ", "OpenSCAD", "TiltWarp.ttf: ", "Apache License"})
    EXPECT_THAT(notices, HasSubstr(part));
  EXPECT_EQ(served_text("/brand/brelvo-logo.png", "image/png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_THAT(served_text("/fonts/be-vietnam-pro-bold.typeface.json", "application/json"),
              HasSubstr("\"familyName\":\"Be Vietnam Pro\""));

  std::size_t samples = 0;
  for (const AssetEntry& entry : assets.entries())
    samples += entry.path.starts_with("/fonts/previews/") && entry.path.ends_with(".svg");
  // An exact count: adding or removing a sample means changing this number too.
  EXPECT_EQ(samples, 246u);
  for (const char* path : {"/fonts/previews/bevietnamprobold.svg", "/fonts/previews/cherrybomb.svg",
                           "/fonts/previews/plyform-noto.svg", "/fonts/previews/plyform-tiltwarp.svg"})
    EXPECT_THAT(served_text(path, "image/svg+xml"), HasSubstr("<path fill="));
}

class FixtureFrontEnd : public ::testing::Test {
 protected:
  FrontEndAssets assets{brelvo::test::fixture_assets()};
};

TEST_F(FixtureFrontEnd, PercentEscapesAreDecodedBeforeLookup) {
  // The escapes are UTF-8 bytes: %C3%AA is ê, %E1%BB%87 is ệ and %20 a space. Plain letters may be
  // escaped as well, as %61 for a.
  EXPECT_EQ(served_path(assets, "/t%C3%AAn%20t%E1%BB%87p.txt"), "/tên tệp.txt");
  EXPECT_EQ(served_path(assets, "/%61pp.js"), "/app.js");
  EXPECT_EQ(text_of(assets, *assets.find("/tên tệp.txt")), "Xin chào\n");
  // An escape that is not one is taken literally.
  EXPECT_EQ(percent_decode_path("/a%zz%4"), "/a%zz%4");
}

TEST_F(FixtureFrontEnd, FallBacksTryHtmlThenFolderIndex) {
  std::vector<std::string> log;
  EXPECT_EQ(served_path(assets, "/about", &log), "/about.html");
  EXPECT_THAT(log, ElementsAre("Asset `/about` not found; fallback to /about.html"));
  log.clear();
  EXPECT_EQ(served_path(assets, "/docs", &log), "/docs/index.html");
  // Two misses, /docs and /docs.html, come before the folder's index is found.
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(served_path(assets, "/docs/"), "/docs/index.html");
  EXPECT_EQ(served_path(assets, "app.js"), "/app.js");
  EXPECT_EQ(served_path(assets, "//app.js"), "/index.html");  // one leading "/" is dropped, not two
}

TEST_F(FixtureFrontEnd, ContentTypesFollowTheFileKind) {
  auto type_of = [&](std::string_view request) {
    return std::string(assets.serve(request)->content_type);
  };
  EXPECT_EQ(type_of("/"), "text/html");
  EXPECT_EQ(type_of("/app.js"), "text/javascript");
  EXPECT_EQ(type_of("/styles.css"), "text/css");
  EXPECT_EQ(type_of("/t%C3%AAn%20t%E1%BB%87p.txt"), "text/plain");
  // Follows the entry that is served: the request has no ending, but /about.html answers it.
  EXPECT_TRUE(assets.serve("/about")->is_html);
  EXPECT_FALSE(assets.serve("/app.js")->is_html);
  EXPECT_EQ(content_type_for("/x.svg"), "image/svg+xml");
  // The ending is matched without regard to letter case.
  EXPECT_EQ(content_type_for("/x.PNG"), "image/png");
  EXPECT_EQ(content_type_for("/fonts/a.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("/x.json"), "application/json");
  // The dot belongs to the folder's name, so this path has no ending and gets the general type.
  EXPECT_EQ(content_type_for("/dir.d/noext"), "application/octet-stream");
}

TEST_F(FixtureFrontEnd, EntryScriptsComeFirstAndInlineScriptsArePageHashes) {
  auto hash_of = [&](std::string_view path) {
    return source_expression(*assets.decode(*assets.find(path)));
  };
  // The order matters here: by name /a-worker.js would sort before /app.js, yet the script of the
  // entry page has to lead.
  EXPECT_THAT(assets.global_script_hashes(),
              ElementsAre(hash_of("/app.js"), hash_of("/a-worker.js")));
  // Has to equal the text between the script tags of the fixture page to the byte; one more space
  // would give another hash.
  std::string inline_script = "window.fixtureBoot = 1;";
  std::vector<std::uint8_t> bytes(inline_script.begin(), inline_script.end());
  EXPECT_THAT(assets.page_script_hashes("/index.html"), ElementsAre(source_expression(bytes)));
  EXPECT_THAT(assets.page_script_hashes("/about.html"), IsEmpty());
}

TEST(AssetPolicy, HashesJoinTheScriptDirectiveOnly) {
  const std::string_view global[] = {"'sha256-a'", "'sha256-b'"};
  const std::string_view page[] = {"'sha256-p'"};
  EXPECT_EQ(
      policy_with_script_hashes("default-src 'self'; script-src 'self'; style-src 'self'", global,
                                page),
      "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b' 'sha256-p'; style-src 'self'");
  // script-src-elem only begins like the directive that is wanted and must stay as it is. Without
  // a closing semicolon the hashes go to the end of the text.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem x; script-src y", global, {}),
            "script-src-elem x; script-src y 'sha256-a' 'sha256-b'");
}

TEST(AssetLookup, AnEmptyTableFindsNothing) {
  AssetTable empty;
  FrontEndAssets assets(empty);
  EXPECT_EQ(assets.find("/index.html"), nullptr);
  // The last fall-back, /index.html, is missing too, so there is no result at all instead of an
  // empty page.
  EXPECT_FALSE(assets.serve("/").has_value());
}

}  // namespace
}  // namespace brelvo::desktop
