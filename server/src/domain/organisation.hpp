#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"

namespace trevanto::server {

// Members of a position call; absent ones are left as they are.
struct PositionInput {
  std::optional<std::string> name, area, folder_name, description, required_skills,
      technical_specifications, education_profile;
  std::optional<int64_t> min_years_experience;
  bool has_parent = false;
  std::optional<std::string> parent_id;  // with has_parent: null makes a root
};

Change create_position(store::Tx& tx, const PositionInput& in);
Change update_position(store::Tx& tx, const std::string& id, const PositionInput& in,
                       const store::CvStore& files);
Change delete_position(store::Tx& tx, const std::string& id);

struct RequirementInput {
  std::optional<std::string> position_id;
  std::optional<int64_t> quantity;
  std::optional<std::string> urgency;
  std::optional<int64_t> target_days_to_fill;
  std::optional<std::string> context, extra_skills;
  std::optional<std::vector<std::string>> published_source_ids;
  std::optional<std::string> status;
};

Change create_requirement(store::Tx& tx, const RequirementInput& in);
Change update_requirement(store::Tx& tx, const std::string& id, const RequirementInput& in);

Change record_proposal(store::Tx& tx, const Actor& actor, const std::string& source_id,
                       const std::string& requirement_id);

// A text id of a stored record, or nothing when it cannot name one.
std::optional<int64_t> parse_id(const std::string& text);

}  // namespace trevanto::server
