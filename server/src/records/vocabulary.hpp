/*
 * Value sets that the record codecs hand to choice and opt_choice; RecordWriter ignores them, so
 * any check against them is left to reading.
 */
#pragma once

#include <set>
#include <string>

// The fixed values records take, as they travel and as users read them.
namespace trevanto::server::records {

// std::set compares texts byte for byte, so accents and capitals must match exactly.
inline const std::set<std::string> kDecisions = {"Pendiente de revisión", "Aprobado", "Rechazado",
                                                 "Contratado"};
inline const std::set<std::string> kAiStatuses = {"En cola",  "Procesando", "Clasificado",
                                                  "Error IA", "Sin texto",  "Sin IA"};
inline const std::set<std::string> kRequirementStatuses = {"Abierto", "Cubierto", "Cancelado"};
inline const std::set<std::string> kUrgencies = {"Urgente", "Media", "Planificada"};
inline const std::set<std::string> kCriterionWeights = {"Prioritario", "Importante", "Deseable"};
inline const std::set<std::string> kMessageRoles = {"user", "assistant"};
// Only opt_choice uses kVotes, so an unset vote is left out instead of being one of these.
inline const std::set<std::string> kVotes = {"up", "down"};

}  // namespace trevanto::server::records
