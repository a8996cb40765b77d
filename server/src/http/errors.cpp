/*
 * Turns failures into JSON error responses. status_of maps a DomainError's kind to an HTTP status,
 * and write_error picks one of three body shapes from the kind and whether a code is set.
 * write_status_error gives a Spanish text to a response that already has an error status but no
 * body. Both paths end in write_json, which sets the status and the JSON content type together.
 */
#include "http/errors.hpp"

#include <map>

#include "base/json_text.hpp"

namespace trevanto::server::http {

namespace {

using nlohmann::json;

int status_of(Failure kind) {
  static const std::map<Failure, int> statuses = {
      {Failure::bad_request, 400}, {Failure::unauthorized, 401},      {Failure::forbidden, 403},
      {Failure::not_found, 404},   {Failure::conflict, 409},          {Failure::too_large, 413},
      {Failure::unsupported_media_type, 415},
      {Failure::validation, 422},  {Failure::too_many_requests, 429}, {Failure::unavailable, 503},
      {Failure::insufficient_storage, 507},
  };
  // A kind missing from the map makes at() throw std::out_of_range instead of yielding a status.
  return statuses.at(kind);
}

// Keyed by HTTP status, not by Failure, so statuses that no Failure kind maps to, such as 405, 414
// or 416, still get a text when write_status_error meets them.
const std::map<int, const char*> kStatusTexts = {
    {400, "La solicitud está mal formada."},
    {401, "Tu sesión venció o no es válida. Vuelve a ingresar."},
    {403, "No tienes permiso para realizar esta acción."},
    {404, "No se encontró el recurso solicitado en el servidor."},
    {405, "Método no permitido para esta ruta."},
    {413, "El contenido enviado supera el tamaño máximo permitido."},
    {414, "La dirección solicitada es demasiado larga."},
    {415, "El contenido debe enviarse como JSON (application/json)."},
    {416, "El rango solicitado no es válido."},
    {422, "Los datos enviados no son válidos."},
    {429, "Demasiadas solicitudes. Intenta más tarde."},
    {503, "El servicio no está disponible en este momento."},
    {507, "No hay espacio suficiente en el servidor."},
};

void write_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(json_text(body), "application/json; charset=utf-8");
}

}  // namespace

void write_error(httplib::Response& res, const DomainError& error) {
  const int status = status_of(error.kind);
  if (error.kind == Failure::validation) {
    // A validation error with no location points at the whole body, as loc ["body"].
    json loc = error.loc.empty() ? json::array({"body"}) : json(error.loc);
    write_json(
        res, status,
        {{"detail",
          json::array(
              {{{"msg", error.what()}, {"loc", std::move(loc)}, {"type", "value_error"}}})}});
  } else if (!error.code.empty()) {
    json detail = {{"message", error.what()}, {"code", error.code}};
    // Extra keys are copied after message and code, so a key named "message" or "code" in extra
    // replaces them.
    for (const auto& [key, value] : error.extra.items()) detail[key] = value;
    write_json(res, status, {{"detail", std::move(detail)}});
  } else {
    write_json(res, status, {{"detail", error.what()}});
  }
}

void write_status_error(httplib::Response& res) {
  // An unlisted status falls back to a generic text carrying the number: 500 becomes "Error
  // interno del servidor (500).".
  auto it = kStatusTexts.find(res.status);
  std::string text = it != kStatusTexts.end()
                         ? it->second
                         : "Error interno del servidor (" + std::to_string(res.status) + ").";
  write_json(res, res.status, {{"detail", text}});
}

}  // namespace trevanto::server::http
