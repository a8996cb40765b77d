/*
 * Tests the settings-file parser and how read_environment fills a ServerConfig from it and the
 * environment. parse_settings takes the text plus a file name used in its error messages. The
 * tests check parsed values, the exact wording of refusals, and that set environment variables
 * override the file, while empty ones do not.
 */
#include "base/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace trevanto::server {
namespace {

TEST(SettingsFile, ReadsNamesValuesCommentsAndQuotes) {
  // Covers CRLF endings, a blank line, blanks around the name and the equals sign, leading
  // indentation, quotes stripped with an inner equals sign kept, and a commented-out setting.
  const SettingsFile file = parse_settings(
      "# el servidor de la empresa\r\n"
      "\n"
      "TREVANTO_LISTEN = 0.0.0.0:8443\n"
      "  TREVANTO_TLS_CERT=/etc/trevanto-server/tls/servidor.crt\n"
      "TREVANTO_INVITE_CODE=\"clave con espacios = y signos\"\n"
      "#OPENROUTER_API_KEY=comentada\n",
      "prueba.conf");
  // Three values: comment lines, including the commented-out setting, are not counted.
  EXPECT_EQ(file.values.size(), 3u);
  EXPECT_EQ(file.values.at("TREVANTO_LISTEN"), "0.0.0.0:8443");
  EXPECT_EQ(file.values.at("TREVANTO_TLS_CERT"), "/etc/trevanto-server/tls/servidor.crt");
  EXPECT_EQ(file.values.at("TREVANTO_INVITE_CODE"), "clave con espacios = y signos");
}

struct BadLine {
  const char* text;
  const char* message;
};

class SettingsFileRefuses : public ::testing::TestWithParam<BadLine> {};

TEST_P(SettingsFileRefuses, NamingTheFileAndLine) {
  try {
    // Messages start with the given file name and count lines from 1, comment lines included.
    parse_settings(GetParam().text, "/etc/trevanto-server/trevanto-server.conf");
    FAIL() << "accepted: " << GetParam().text;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileRefuses,
    ::testing::Values(
        BadLine{"# ok\nTREVANTO_LISTN=0.0.0.0:443\n",
                "/etc/trevanto-server/trevanto-server.conf, línea 2: ajuste desconocido "
                "TREVANTO_LISTN"},
        BadLine{"TREVANTO_TLS_KEY /etc/clave.pem\n",
                "/etc/trevanto-server/trevanto-server.conf, línea 1: se esperaba NOMBRE=valor"},
        BadLine{"PATH=/tmp\n",
                "/etc/trevanto-server/trevanto-server.conf, línea 1: ajuste desconocido PATH"}));

TEST(SettingsFile, TheEnvironmentWinsOverTheFile) {
  const SettingsFile file = parse_settings(
      "TREVANTO_LISTEN=0.0.0.0:8443\nTREVANTO_DATA=/var/lib/trevanto-server\n"
      "TREVANTO_TLS_CERT=/c.pem\nTREVANTO_TLS_KEY=/k.pem\nTREVANTO_INVITE_CODE=del-archivo\n",
      "prueba.conf");
  ::setenv("TREVANTO_INVITE_CODE", "del-entorno", 1);
  ::setenv("TREVANTO_DATA", "", 1);  // empty counts as unset
  // The variables are unset right after the call, so later tests see none of them.
  ServerConfig config;
  read_environment(config, file);
  ::unsetenv("TREVANTO_INVITE_CODE");
  ::unsetenv("TREVANTO_DATA");
  // TREVANTO_LISTEN is split at the colon into host and port.
  EXPECT_EQ(config.host, "0.0.0.0");
  EXPECT_EQ(config.port, 8443);
  // The empty TREVANTO_DATA leaves the file's value in place.
  EXPECT_EQ(config.data_dir, "/var/lib/trevanto-server");
  EXPECT_EQ(config.tls_certificate, "/c.pem");
  EXPECT_EQ(config.tls_key, "/k.pem");
  EXPECT_EQ(config.invite_code, "del-entorno");
}

TEST(SettingsFile, AListenAddressThatIsNotHostAndPortIsRefused) {
  ServerConfig config;
  // A bare port, with no host, is refused.
  EXPECT_THROW(read_environment(config, parse_settings("TREVANTO_LISTEN=8443\n", "x")),
               std::runtime_error);
}

}  // namespace
}  // namespace trevanto::server
