// The interface carried inside the executable: the generated table decompresses, the entry page's
// references resolve inside it, files are served with their MIME types, and the policy admits the
// ERP origin of the build.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "host/assets/embedded_assets.hpp"
#include "host/content_policy.hpp"

namespace tavrin::host::assets {
namespace {

TEST(EmbeddedAssets, EveryFileDecompressesToItsRecordedSize) {
  ASSERT_FALSE(embedded_files().empty());
  for (const auto& f : embedded_files()) {
    auto body = read_file(embedded_files(), f.path);
    ASSERT_TRUE(body) << f.path << ": " << body.error();
    ASSERT_TRUE(*body) << f.path;
    EXPECT_EQ((*body)->size(), f.size) << f.path;
    EXPECT_LT(f.compressed_size, f.size + 64) << f.path;
  }
  auto missing = read_file(embedded_files(), "/nao-existe.js");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(EmbeddedAssets, CarriesTheBundleTheEntryPageLoads) {
  ASSERT_FALSE(embedded_placeholder()) << "built without the interface bundle (ui/dist): only the placeholder page";
  std::set<std::string> paths;
  for (const auto& f : embedded_files()) paths.insert(f.path);
  for (const char* p : {"/index.html", "/brand/tavrin-mark.png", "/brand/tavrin-signature-dark.png",
                        "/brand/tavrin-signature-light.png"})
    EXPECT_TRUE(paths.count(p)) << p;
  int scripts = 0, styles = 0;
  for (const auto& p : paths) {
    scripts += p.starts_with("/assets/") && p.ends_with(".js");
    styles += p.starts_with("/assets/") && p.ends_with(".css");
  }
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);

  // The scripts load the rest of the interface later (the interface itself, the sale workspace, the settings
  // panel and their style sheets) by names relative to assets/: every one of them must be in the table, or
  // that part of the interface could never open.
  std::regex chunk(R"re([`"']\./([A-Za-z0-9_.-]+\.(?:js|css))[`"'])re");
  int chunk_refs = 0;
  for (const auto& p : paths) {
    if (!p.starts_with("/assets/") || !p.ends_with(".js")) continue;
    auto script = read_file(embedded_files(), p);
    ASSERT_TRUE(script && *script) << p;
    for (std::sregex_iterator it((*script)->begin(), (*script)->end(), chunk), end; it != end; ++it, ++chunk_refs)
      EXPECT_TRUE(paths.count("/assets/" + (*it)[1].str())) << p << " loads ./" << (*it)[1].str();
  }
  EXPECT_EQ(chunk_refs > 0, scripts > 1) << "several scripts, but none names another";

  auto index = read_file(embedded_files(), "/index.html");
  ASSERT_TRUE(index && *index);
  // Every relative reference of the entry page (src/href="./…") must be in the table.
  std::regex ref(R"re((?:src|href)="\./([^"]+)")re");
  int refs = 0;
  for (std::sregex_iterator it((*index)->begin(), (*index)->end(), ref), end; it != end; ++it, ++refs)
    EXPECT_TRUE(paths.count("/" + (*it)[1].str())) << "index.html references ./" << (*it)[1].str();
  EXPECT_GE(refs, 2);
}

TEST(EmbeddedAssets, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-Dgy6HOwT.js", "text/javascript; charset=utf-8"},
      {"/assets/index-tMq3vIMW.CSS", "text/css; charset=utf-8"},
      {"/brand/tavrin-mark.png", "image/png"},
      {"/icon.svg", "image/svg+xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(ContentSecurityPolicy, AdmitsTheHostLocalServicesAndOnlyTheBuildsErpOrigin) {
  auto policy = content_security_policy("https://erp.example.com.br");
  EXPECT_NE(policy.find("default-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(policy.find("img-src 'self' asset: data:;"), std::string::npos);
  auto connect = policy.substr(policy.find("connect-src"));
  EXPECT_EQ(connect,
            "connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:* https://erp.example.com.br");
}

TEST(ContentSecurityPolicy, AddsTheConfiguredErpOriginOnce) {
  const std::string local = "connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:*";
  struct Case {
    const char *build, *configured, *expected_tail;
  } cases[] = {
      {"https://erp.example.com.br", "https://erp.loja.com.br", " https://erp.example.com.br https://erp.loja.com.br"},
      {"https://erp.example.com.br", "https://erp.example.com.br", " https://erp.example.com.br"},
      {"https://erp.example.com.br", "", " https://erp.example.com.br"},
  };
  for (const auto& c : cases) {
    auto policy = content_security_policy(c.build, c.configured);
    EXPECT_EQ(policy.substr(policy.find("connect-src")), local + c.expected_tail) << c.configured;
  }
}

}  // namespace
}  // namespace tavrin::host::assets
