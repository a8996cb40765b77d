#include "lib/server_address.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace trevanto {
namespace {

struct AddressCase {
  const char* text;
  const char* normalised;
  const char* problem;  // nullptr when the address is accepted
  const char* origin;
};

class ServerAddressRules : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressRules, NormaliseCheckAndOrigin) {
  const auto& c = GetParam();
  const std::string address = normalise_server_address(c.text);
  EXPECT_EQ(address, c.normalised);
  const auto problem = check_server_address(address);
  if (c.problem) {
    EXPECT_EQ(problem.value_or("(ninguno)"), c.problem);
  } else {
    EXPECT_FALSE(problem) << *problem;
    EXPECT_EQ(server_origin(address), c.origin);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerAddressRules,
    testing::Values(
        AddressCase{"", "http://127.0.0.1:8787", nullptr, "http://127.0.0.1:8787"},
        AddressCase{"  localhost:8787/ ", "http://localhost:8787", nullptr, "http://localhost:8787"},
        AddressCase{"http://[::1]:9000", "http://[::1]:9000", nullptr, "http://[::1]:9000"},
        AddressCase{"HTTPS://RRHH.Minera.pe//", "HTTPS://RRHH.Minera.pe", nullptr,
                    "https://rrhh.minera.pe"},
        AddressCase{"https://rrhh.minera.pe:8443/trevanto", "https://rrhh.minera.pe:8443/trevanto",
                    nullptr, "https://rrhh.minera.pe:8443"},
        AddressCase{"https://10.0.4.7", "https://10.0.4.7", nullptr, "https://10.0.4.7"},
        AddressCase{"  rrhh.minera.pe/ ", "http://rrhh.minera.pe",
                    "Usa https:// para servidores remotos", nullptr},
        AddressCase{"http://192.168.1.5:8787", "http://192.168.1.5:8787",
                    "Usa https:// para servidores remotos", nullptr},
        AddressCase{"http://localhost.minera.pe", "http://localhost.minera.pe",
                    "Usa https:// para servidores remotos", nullptr},
        AddressCase{"rrhh minera.pe", "http://rrhh minera.pe", "La URL del servidor no es válida",
                    nullptr},
        AddressCase{"https://rrhh.minera.pe:99999", "https://rrhh.minera.pe:99999",
                    "La URL del servidor no es válida", nullptr},
        AddressCase{"https://admin:clave@rrhh.minera.pe", "https://admin:clave@rrhh.minera.pe",
                    "La URL del servidor no es válida", nullptr},
        // Read as the interface reads them: a host named "https" or "ftp", over plain http.
        AddressCase{"https://", "https:", "Usa https:// para servidores remotos", nullptr},
        AddressCase{"ftp://rrhh.minera.pe", "http://ftp://rrhh.minera.pe",
                    "Usa https:// para servidores remotos", nullptr}));

using Lookup = std::function<std::optional<std::string>(std::string_view)>;

Lookup value(std::optional<std::string> text) {
  return [text](std::string_view) { return text; };
}

TEST(ServerAddressSource, VariableThenFileThenDefault) {
  EXPECT_EQ(resolve_server_address(value("https://a.minera.pe/"), value("https://b.minera.pe"))
                .address,
            "https://a.minera.pe");
  EXPECT_EQ(resolve_server_address(value(""), value("https://b.minera.pe\r")).address,
            "https://b.minera.pe");
  EXPECT_EQ(resolve_server_address(value(std::nullopt), value(std::nullopt)).address,
            "http://127.0.0.1:8787");
}

TEST(ServerAddressSource, AnInvalidAddressNamesItsSourceAndReason) {
  const auto from_variable = resolve_server_address(value("http://rrhh.minera.pe"), value({}));
  EXPECT_TRUE(from_variable.address.empty());
  EXPECT_EQ(from_variable.error,
            "Trevanto: la dirección del servidor en la variable TREVANTO_SERVER_URL "
            "(«http://rrhh.minera.pe») no sirve: Usa https:// para servidores remotos");

  const auto from_file = resolve_server_address(value({}), value("rrhh minera"));
  EXPECT_EQ(from_file.error,
            "Trevanto: la dirección del servidor en el archivo /etc/trevanto/server-url "
            "(«rrhh minera») no sirve: La URL del servidor no es válida");

  const auto unreadable = resolve_server_address(
      value({}), [](std::string_view) -> std::optional<std::string> {
        throw std::runtime_error("Permission denied");
      });
  EXPECT_EQ(unreadable.error,
            "Trevanto: no se pudo leer el archivo /etc/trevanto/server-url: Permission denied");
}

}  // namespace
}  // namespace trevanto
