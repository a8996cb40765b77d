#include "lib/interface_server.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "lib/bridge_script.hpp"

namespace trevanto {
namespace {

std::string header(const ServedFile& file, const std::string& name) {
  for (const auto& [key, value] : file.headers) {
    if (key == name) return value;
  }
  return "";
}

std::string sha256_base64(const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char out[64];
  const int written = EVP_EncodeBlock(out, digest, 32);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(written));
}

class InterfaceServerTest : public testing::Test {
 protected:
  const std::string script_ = bridge_script("https://rrhh.minera.pe:8443/api-base");
  InterfaceServer server_{interface_assets(), script_, "https://rrhh.minera.pe:8443"};
};

TEST_F(InterfaceServerTest, TableHoldsThePageItsCodeAndTheFonts) {
  const AssetTable table = interface_assets();
  EXPECT_EQ(table.size(), 69u);
  int fonts = 0;
  const std::regex font_name(
      R"(/assets/[a-z-]+-(latin|latin-ext|vietnamese|cyrillic|greek)-[0-9]{3}-normal-[A-Za-z0-9_-]+\.woff2?)");
  for (const auto& asset : table) {
    EXPECT_EQ(asset.path.front(), '/');
    EXPECT_EQ(decompress_asset(asset).size(), asset.size) << asset.path;
    if (std::regex_match(std::string(asset.path), font_name)) ++fonts;
  }
  EXPECT_EQ(fonts, 66);
}

TEST_F(InterfaceServerTest, UnknownPathsAnswerThePageWithItsPolicy) {
  for (const std::string path : {"/", "/index.html", "/candidatos/42", "/assets/nada.js?x=1"}) {
    const ServedFile file = server_.serve(path);
    EXPECT_EQ(file.status, 200) << path;
    EXPECT_EQ(file.content_type, "text/html; charset=utf-8") << path;
    EXPECT_NE(file.body.find("lang=\"es\""), std::string::npos) << path;
    EXPECT_EQ(header(file, "Content-Security-Policy"), server_.content_security_policy());
  }
}

TEST_F(InterfaceServerTest, BridgeScriptRunsFirstAndIsAdmittedByItsHash) {
  const ServedFile page = server_.serve("/");
  const std::string tag = "<script>" + script_ + "</script>";
  const auto injected = page.body.find(tag);
  ASSERT_NE(injected, std::string::npos);
  EXPECT_LT(injected, page.body.find("<script type=\"module\""));

  const std::string csp = server_.content_security_policy();
  EXPECT_NE(csp.find("'sha256-" + sha256_base64(script_) + "'"), std::string::npos);
  EXPECT_NE(script_.find(R"(serverAddress: "https://rrhh.minera.pe:8443/api-base")"),
            std::string::npos);
  for (const std::string directive :
       {"default-src 'self'", "connect-src 'self' https://rrhh.minera.pe:8443;",
        "img-src 'self' data: blob:", "style-src 'self' 'unsafe-inline'", "font-src 'self' data:",
        "object-src 'none'", "base-uri 'none'", "form-action 'none'"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

TEST_F(InterfaceServerTest, OtherFilesKeepTheirTypeAndCarryNoPolicy) {
  for (const auto& asset : interface_assets()) {
    const std::string path(asset.path);
    if (path == "/index.html") continue;
    const ServedFile file = server_.serve(path);
    const std::string expected = path.ends_with(".js")      ? "text/javascript; charset=utf-8"
                                 : path.ends_with(".css")   ? "text/css; charset=utf-8"
                                 : path.ends_with(".woff2") ? "font/woff2"
                                                            : "font/woff";
    EXPECT_EQ(file.content_type, expected) << path;
    EXPECT_EQ(header(file, "Content-Security-Policy"), "") << path;
    EXPECT_EQ(file.body, decompress_asset(asset)) << path;
  }
}

}  // namespace
}  // namespace trevanto
