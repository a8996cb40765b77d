#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/numbers.hpp"
#include "records/records.hpp"

namespace trevanto::server {

// Days from registration to the decision of a decided application; nothing while it is
// pending or when a date cannot be read.
std::optional<double> process_days(const records::Application& a);

// What one application adds to the indicators, read once from its record so that a change
// of one application costs one subtraction and one addition, not a pass over all of them.
struct KpiFacts {
  int64_t source_id = 0;
  bool preselected = false;
  bool reviewed = false;
  bool agreeing = false;
  bool psych_completed = false;
  // Milliseconds from registration to the decision; whole numbers, so the sum is exact in
  // any order.
  std::optional<int64_t> process_ms;
};
KpiFacts kpi_facts(const records::Application& a);

// The applications' part of the indicators, kept as running totals.
class KpiTotals {
 public:
  void add(const KpiFacts& f) { count(f, 1); }
  void remove(const KpiFacts& f) { count(f, -1); }
  // The `kpis` record. Cancelled requirements count in no vacancy figure; sources in id
  // order, the first with the most candidates named.
  nlohmann::json json(const std::vector<const records::Requirement*>& requirements,
                      const std::vector<const records::Source*>& sources,
                      size_t proposals_sent) const;

 private:
  void count(const KpiFacts& f, int64_t sign);
  int64_t applications_ = 0, preselected_ = 0, reviewed_ = 0, agreeing_ = 0, psych_ = 0;
  int64_t decided_ = 0, process_ms_ = 0;
  std::map<int64_t, int64_t> per_source_;
};

// The `kpis` record of the snapshot for these records.
nlohmann::json compute_kpis(const std::vector<records::Requirement>& requirements,
                            const std::vector<records::Application>& applications,
                            const std::vector<records::Source>& sources, size_t proposals_sent);

}  // namespace trevanto::server
