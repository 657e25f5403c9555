#pragma once
// A database held against other programs' writes from the moment its backup begins until
// its compacted copy has taken its place, so that the backup, the copy and the file replaced
// all hold the same content and no write made meanwhile is lost.
//
// The hold is a handle that reads and shares reading and deleting only: no other program can
// open the database for writing, the engine can still open it for reading (it shares reading
// only), and the replacement can still move the file aside. Writers wait or fail until the
// replacement is done; then they write the new file.
//
// The replacement, with the hold kept throughout:
//   1. the database is opened again for deleting and must be the very file held, unchanged;
//   2. its access rights go to the copy;
//   3. the database is renamed, by its handle, to its "replaced" name beside it;
//   4. the copy takes the database's name (a rename that replaces nothing, written through);
//      should that fail, the database gets its name back;
//   5. the database's attributes (read-only, hidden, system, archive) go to the new file;
//   6. the old file is deleted once its last handle closes: the caller is handed that handle,
//      to close when the wait costs nobody (removing a large file takes Wine's server tens of
//      milliseconds, during which a site would still be down).
// A process killed between 3 and 4 leaves the database under its "replaced" name and none
// under its own; the next run gives it its name back (leftovers.h).

#include "win/owners.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

class GuardedDatabase {
public:
    // InUse: another program has it open for writing; HeldExclusively: one shares no reading.
    enum class Hold { Held, Missing, InUse, HeldExclusively, Failed };
    // Takes the hold; on anything but Held, Error() tells the system's reason.
    Hold Open(const std::string& path);

    uint64_t Size() const { return m_size; }
    DWORD Error() const { return m_error; }

    enum class BackupStep { Done, Create, Write, Flush, Differs, Rename };
    struct BackupOutcome {
        BackupStep step = BackupStep::Done;
        DWORD error = 0;  // the system's, where a call failed
    };
    // Copies the database to inProgressPath, flushes it, reads it back and compares it with the
    // database, and only then renames it to backupPath (which must not exist yet). A draft
    // there (DraftBackup) is read back first and only what differs from the database is
    // written. On a failure nothing is left under either name.
    BackupOutcome BackUp(const std::string& inProgressPath, const std::string& backupPath);
    // Before the hold, while a site may still write the database: copies it, flushed, to the new
    // file inProgressPath, so that BackUp has little left to write. False, leaving nothing, when
    // it cannot (a site holds it alone, the copy would take more than room bytes, a failure).
    static bool DraftBackup(const std::string& path, const std::string& inProgressPath, uint64_t room);

    enum class Replaced { Done, Changed, Failed, LeftAside };
    struct ReplaceOutcome {
        Replaced result = Replaced::Done;
        DWORD error = 0;
    };
    // Puts the copy in the database's place (the steps above); Done ends the hold. Changed:
    // the database is no longer the file held; Failed: nothing was changed; LeftAside: the copy
    // could not take the name and the database could not get it back (it is under asidePath).
    ReplaceOutcome ReplaceWith(const std::string& copyPath, const std::string& asidePath);
    // After Done: the old file's last handle, which deletes it as it closes (else this object's
    // end does).
    CHandle TakeReplacedFile() { return std::move(m_replaced); }

private:
    struct Identity {
        DWORD volume = 0, indexHigh = 0, indexLow = 0;
        uint64_t size = 0;
        FILETIME lastWrite{};
    };
    static bool IdentityOf(HANDLE file, Identity& identity, DWORD* attributes = nullptr);
    static bool SameFile(const Identity& a, const Identity& b);

    std::string m_path;
    CHandle m_hold;
    CHandle m_replaced;
    Identity m_identity;
    DWORD m_attributes = 0;
    uint64_t m_size = 0;
    DWORD m_error = 0;
};
