#pragma once

#include <httplib.h>

#include "domain/errors.hpp"

namespace trevanto::server::http {

// The one place where failures become statuses and error bodies:
// {"detail": "texto"}, {"detail": [{"msg", "loc"}]} for 422, or
// {"detail": {"message", "code", ...}} when the failure has a code.
void write_error(httplib::Response& res, const DomainError& error);

// A body for an error status that carries none yet (httplib's own 400 and 413 among them).
void write_status_error(httplib::Response& res);

}  // namespace trevanto::server::http
