#include "job/leftover_names.h"

#include "jet/compact/compact_database.h"

#include <charconv>
#include <utility>

namespace {

constexpr std::string_view kCompacted = ".compacted-";
constexpr std::string_view kReplaced = ".replaced-";
constexpr std::string_view kCopying = ".copying-";

std::string Named(std::string_view owner, std::string_view marker, unsigned long processId) {
    std::string name(owner);
    return name.append(marker).append(std::to_string(processId));
}

// "<owner><marker><pid>" ending the name.
std::optional<Leftover> EndsWithMarker(std::string_view name, std::string_view marker, LeftoverKind kind) {
    const size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view rest = name.substr(at + marker.size());
    unsigned long processId = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), processId);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    if (!rest.substr(static_cast<size_t>(end - rest.data())).empty()) return std::nullopt;
    return Leftover{kind, std::string(name.substr(0, at)), processId};
}

}  // namespace

std::string CompactedCopyName(std::string_view databaseName, unsigned long processId) {
    return Named(databaseName, kCompacted, processId);
}

std::string ReplacedDatabaseName(std::string_view databaseName, unsigned long processId) {
    return Named(databaseName, kReplaced, processId);
}

std::string BackupInProgressName(std::string_view backupName, unsigned long processId) {
    return Named(backupName, kCopying, processId);
}

std::optional<Leftover> ParseLeftoverName(std::string_view fileName) {
    // The engine's partial file, as the engine names it: ours only when its destination is our
    // compacted copy.
    if (const auto engine = jet::ParsePartialCopyName(std::string(fileName))) {
        if (auto copy = EndsWithMarker(engine->destination, kCompacted, LeftoverKind::CompactedCopy))
            return Leftover{LeftoverKind::EnginePartial, copy->ownerName, engine->process_id};
        return std::nullopt;
    }
    for (const auto& [marker, kind] :
         {std::pair{kCompacted, LeftoverKind::CompactedCopy}, std::pair{kReplaced, LeftoverKind::ReplacedDatabase},
          std::pair{kCopying, LeftoverKind::BackupInProgress}})
        if (auto leftover = EndsWithMarker(fileName, marker, kind)) return leftover;
    return std::nullopt;
}
