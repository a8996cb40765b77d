#pragma once

#include "base/config.hpp"
#include "store/cv_store.hpp"
#include "store/db.hpp"

namespace trevanto::server {

// 45 applications with CV files written by the server (TXT and PDF), Spanish names,
// careers and places of origin in Peru, spread over decisions, AI verdicts and sources.
// Does nothing when applications exist already.
void seed_sample_candidates(store::Tx& tx, const ServerConfig& config, const store::CvStore& files);

}  // namespace trevanto::server
