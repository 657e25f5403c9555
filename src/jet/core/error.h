// The one exception type of the Jet engine.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace jet {

// HRESULT-style codes (severity bit set, facility 0x0A = ours), so the compaction layer can
// hand them on as COM errors unchanged. Each refusal has a code of its own.
enum class ErrorCode : std::uint32_t {
    kIo = 0x800A0001,               // the file could not be read, written, flushed or sized
    kNotJet = 0x800A0002,           // not an Access/Jet database at all
    kJet3 = 0x800A0003,             // Jet 3 (Access 97) database
    kAce = 0x800A0004,              // ACE (Access 2007+) database
    kMsisam = 0x800A0005,           // MS Money (MSISAM) database
    kUnknownVersion = 0x800A0006,   // Jet signature with an unknown version byte
    kBadPassword = 0x800A0007,      // database password missing or wrong
    kCorrupt = 0x800A0008,          // damaged structure (page and offset say where)
    kNotFound = 0x800A0009,         // no table (or other object) of that name
    kUnsupported = 0x800A000A,      // valid Jet 4 that this engine does not handle
    kExists = 0x800A000B,           // destination file already exists
    kInvalidArgument = 0x800A000C,  // caller error
    kDiskFull = 0x800A000D,         // a write failed for want of space (disk, quota or file-size limit)
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // Damage found at `page`, `offset` bytes into it. The message gets the place appended.
    Error(ErrorCode code, const std::string& message, std::uint32_t page, std::uint32_t offset);

    ErrorCode code() const { return code_; }
    std::uint32_t hresult() const { return static_cast<std::uint32_t>(code_); }
    bool has_location() const { return page_.has_value(); }
    // 0 when the error has no location.
    std::uint32_t page() const { return page_.value_or(0); }
    std::uint32_t offset() const { return offset_; }

private:
    ErrorCode code_;
    std::optional<std::uint32_t> page_;
    std::uint32_t offset_ = 0;
};

// Throws kCorrupt at (page, offset).
[[noreturn]] void ThrowCorrupt(const std::string& what, std::uint32_t page, std::uint32_t offset);

}  // namespace jet
