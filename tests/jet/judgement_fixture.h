// How the structural check and a compaction judge a source. They must judge alike: a
// compaction refuses a source as damaged exactly when the check finds damage that a compaction
// does not mend, for a reason the check names; what a compaction mends (the global map, an
// AutoNumber counter below its column's highest number) the check names as such.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/compact_database.h"

namespace jet::testing {

struct Judgement {
    enum Verdict { kSound, kDamaged, kUnreadable, kOther } verdict = kOther;
    std::vector<std::string> reasons;  // the damage named, each as a compaction's refusal says it
};

inline const char* VerdictName(Judgement::Verdict v) {
    switch (v) {
        case Judgement::kSound:
            return "sound";
        case Judgement::kDamaged:
            return "damaged";
        case Judgement::kUnreadable:
            return "no Jet 4 database or unreadable";
        case Judgement::kOther:
            break;
    }
    return "failed otherwise";
}

inline Judgement CheckJudgement(const std::string& path, const std::string& password = "") {
    Judgement j;
    try {
        const auto db = Database::Open(path, password);
        for (const CheckFinding& f : CheckDatabase(*db).findings) {
            if (f.severity != FindingSeverity::kDamage || f.rebuilt_by_compaction) continue;
            std::string where = "page " + std::to_string(f.page);
            if (f.row) where += " row " + std::to_string(*f.row);
            j.reasons.push_back(where + ": " + f.message);
        }
        j.verdict = j.reasons.empty() ? Judgement::kSound : Judgement::kDamaged;
    } catch (const Error& e) {
        // Damage that stops the reading is damage all the same (jetcheck exits 1).
        j.verdict = e.code() == ErrorCode::kCorrupt ? Judgement::kDamaged : Judgement::kUnreadable;
        j.reasons.push_back(e.what());
    }
    return j;
}

// What a compaction's refusal with `code` says of its source; kOther for refusals for other
// reasons (the destination, a writer holding the source, a wrong copy).
inline Judgement::Verdict VerdictOfRefusal(ErrorCode code) {
    if (code == ErrorCode::kCorrupt) return Judgement::kDamaged;
    for (const ErrorCode unreadable :
         {ErrorCode::kNotJet, ErrorCode::kJet3, ErrorCode::kAce, ErrorCode::kMsisam, ErrorCode::kUnknownVersion,
          ErrorCode::kBadPassword, ErrorCode::kIo, compact_code::kSourceMissing})
        if (code == unreadable) return Judgement::kUnreadable;
    return Judgement::kOther;
}

// The compaction's judgement, from a run into a folder of its own; `reasons` holds its refusal.
inline Judgement CompactionJudgement(const std::string& path, const std::string& password = "") {
    Judgement j;
    const TempDir dir;
    try {
        CompactDatabase(path, dir / "out.mdb", password);
        j.verdict = Judgement::kSound;
    } catch (const Error& e) {
        const std::string damaged = CompactFailureText(ErrorCode::kCorrupt) + ": ";
        const std::string what = e.what();
        j.verdict = VerdictOfRefusal(e.code());
        j.reasons.push_back(what.rfind(damaged, 0) == 0 ? what.substr(damaged.size()) : what);
    }
    return j;
}

inline void ExpectCheckAndCompactionAgree(const std::string& path, const std::string& password = "") {
    const Judgement check = CheckJudgement(path, password), compaction = CompactionJudgement(path, password);
    std::string named;
    for (const std::string& r : check.reasons) named += "\n  " + r;
    EXPECT_EQ(VerdictName(check.verdict), std::string(VerdictName(compaction.verdict)))
        << "the check names:" << named
        << "\nthe compaction: " << (compaction.reasons.empty() ? "" : compaction.reasons[0]);
    if (compaction.verdict == Judgement::kDamaged && check.verdict == Judgement::kDamaged) {
        bool same_reason = false;
        for (const std::string& r : check.reasons) same_reason |= r == compaction.reasons[0];
        EXPECT_TRUE(same_reason) << "the compaction refuses for " << compaction.reasons[0]
                                 << "\nthe check names:" << named;
    }
}

}  // namespace jet::testing
