#include "job/leftover_names.h"

#include <charconv>
#include <utility>

namespace {

constexpr std::string_view kCompacted = ".compacted-";
constexpr std::string_view kReplaced = ".replaced-";
constexpr std::string_view kCopying = ".copying-";
constexpr std::string_view kPartial = ".partial-";

std::string Named(std::string_view owner, std::string_view marker, unsigned long processId) {
    std::string name(owner);
    return name.append(marker).append(std::to_string(processId));
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<owner><marker><pid>" ending the name; where numbered, "-<n>" may follow the pid.
std::optional<Leftover> EndsWithMarker(std::string_view name, std::string_view marker, LeftoverKind kind,
                                       bool numbered = false) {
    const size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view rest = name.substr(at + marker.size());
    unsigned long processId = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), processId);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    const std::string_view after = rest.substr(static_cast<size_t>(end - rest.data()));
    if (!after.empty() && !(numbered && after.front() == '-' && AllDigits(after.substr(1)))) return std::nullopt;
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
    // The engine's partial file: "." + its destination's name + ".partial-<pid>", "-<n>" after
    // it when that name was taken. Ours only when its destination is our compacted copy.
    if (fileName.size() > 1 && fileName.front() == '.') {
        if (auto engine = EndsWithMarker(fileName.substr(1), kPartial, LeftoverKind::EnginePartial, true)) {
            if (auto copy = EndsWithMarker(engine->ownerName, kCompacted, LeftoverKind::CompactedCopy))
                return Leftover{LeftoverKind::EnginePartial, copy->ownerName, engine->processId};
            return std::nullopt;
        }
    }
    for (const auto& [marker, kind] :
         {std::pair{kCompacted, LeftoverKind::CompactedCopy}, std::pair{kReplaced, LeftoverKind::ReplacedDatabase},
          std::pair{kCopying, LeftoverKind::BackupInProgress}})
        if (auto leftover = EndsWithMarker(fileName, marker, kind)) return leftover;
    return std::nullopt;
}
