/*
 * Runs the catalog against three small embedded files and against none. The table covers both ways
 * to an answer, exact file and page route, along with targets that must get nothing.
 */
#include "shell/asset_catalog.hpp"

#include <gtest/gtest.h>

namespace quorvale::shell {
namespace {

// Static storage, as the catalogs and their answers only point into these entries.
const EmbeddedAsset kFiles[] = {
    {"/index.html", "<!doctype html>"},
    {"/assets/index-1a2b.js", "console.log(1)"},
    {"/favicon.svg", "<svg/>"},
};

TEST(AssetCatalog, ServesFilesRoutesAndNothingElse) {
  AssetCatalog catalog(kFiles);
  struct Case {
    const char* target;
    // No value means the target must not be found; the type is then ignored.
    std::optional<std::string_view> body;
    const char* type;
  };
  // Paths are compared as they are written: "/assets/../index.html" is not resolved to the index
  // page and "%2e" is not decoded. The dot or the percent sign then keeps them from counting as
  // routes.
  const Case cases[] = {
      {"/", "<!doctype html>", "text/html; charset=utf-8"},
      {"/?x=1", "<!doctype html>", "text/html; charset=utf-8"},
      {"/setup", "<!doctype html>", "text/html; charset=utf-8"},
      {"/unlock#frag", "<!doctype html>", "text/html; charset=utf-8"},
      {"/assets/index-1a2b.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/assets/missing.js", std::nullopt, ""},
      {"/../../etc/passwd", std::nullopt, ""},
      {"/assets/../index.html", std::nullopt, ""},
      {"/%2e%2e/quorvale.db", std::nullopt, ""},
      {"http://127.0.0.1/index.html", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto found = catalog.find(c.target);
    // An assertion rather than an expectation, because the lines below dereference both optionals.
    ASSERT_EQ(found.has_value(), c.body.has_value()) << c.target;
    if (!found) continue;
    EXPECT_EQ(found->bytes, *c.body) << c.target;
    EXPECT_EQ(found->content_type, c.type) << c.target;
  }
}

TEST(AssetCatalog, OnlyHashedAssetsAreCachedForGood) {
  AssetCatalog catalog(kFiles);
  EXPECT_TRUE(catalog.find("/assets/index-1a2b.js")->immutable);
  EXPECT_FALSE(catalog.find("/")->immutable);
  // A route answers with the index page's bytes, so it must follow the index page's caching as
  // well.
  EXPECT_FALSE(catalog.find("/setup")->immutable);
}

TEST(AssetCatalog, WithoutABuildNothingIsServed) {
  AssetCatalog catalog({});
  EXPECT_TRUE(catalog.empty());
  EXPECT_FALSE(catalog.find("/").has_value());
  // Even a well-formed route finds nothing here, because its fallback needs "/index.html" in the
  // catalog.
  EXPECT_FALSE(catalog.find("/setup").has_value());
}

}  // namespace
}  // namespace quorvale::shell
