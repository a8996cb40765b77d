#pragma once

#include <string>
#include <vector>

#include "records/records.hpp"

// What a verdict was given, so that it can say why and stay put: the same model, prompt
// version and CV text give the same answer.
namespace trevanto::server {

// The digest of the instructions, the position's profile and the criteria (16 hex digits):
// a taught criterion, a changed weight or an edited profile is a new version.
std::string prompt_version(const records::Position& position,
                           const std::vector<records::Criterion>& criteria);

// The SHA-256 of the CV text as the classification reads it (trimmed), in hex.
std::string input_sha256(const std::string& cv_text);

// The criteria given, as the JSON list `aiCriteria` shows: {title, weight} each.
std::string criteria_given(const std::vector<records::Criterion>& criteria);

// Puts the verdict the application holds, when it has one, at the head of its history
// (newest first, at most a few dozen kept).
void keep_earlier_verdict(records::Application& a);

}  // namespace trevanto::server
