#include "jet/core/header.h"

#include <cmath>
#include <cstring>

#include "jet/core/bytes.h"
#include "jet/core/error.h"
#include "jet/core/utf.h"

namespace jet {

namespace L = header_layout;

const std::array<std::uint8_t, L::kMaskLen> kHeaderMask = {
    0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55, 0xeb, 0xa9, 0x67, 0x72, 0x43, 0x3f, 0x00, 0x9c, 0x7a, 0x9f, 0x90,
    0xff, 0x80, 0x9a, 0x31, 0xc5, 0x79, 0xba, 0xed, 0x30, 0xbc, 0xdf, 0xcc, 0x9d, 0x63, 0xd9, 0xe4, 0xc3, 0x7b, 0x42,
    0xfb, 0x8a, 0xbc, 0x4e, 0x86, 0xfb, 0xec, 0x37, 0x5d, 0x44, 0x9c, 0xfa, 0xc6, 0x5e, 0x28, 0xe6, 0x13, 0xb6, 0x8a,
    0x60, 0x54, 0x94, 0x7b, 0x36, 0xf5, 0x72, 0xdf, 0xb1, 0x77, 0xf4, 0x13, 0x43, 0xcf, 0xaf, 0xb1, 0x33, 0x34, 0x61,
    0x79, 0x5b, 0x92, 0xb5, 0x7c, 0x2a, 0x05, 0xf1, 0x7c, 0x99, 0x01, 0x1b, 0x98, 0xfd, 0x12, 0x4f, 0x4a, 0x94, 0x6c,
    0x3e, 0x60, 0x26, 0x5f, 0x95, 0xf8, 0xd0, 0x89, 0x24, 0x85, 0x67, 0xc6, 0x1f, 0x27, 0x44, 0xd2, 0xee, 0xcf, 0x65,
    0xed, 0xff, 0x07, 0xc7, 0x46, 0xa1, 0x78, 0x16, 0x0c, 0xed, 0xe9, 0x2d, 0x62, 0xd4,
};

namespace {

bool NameIs(std::span<const std::uint8_t> b, const char* name) {
    const std::size_t n = std::strlen(name);
    return b.size() >= L::kEngineName + n && std::memcmp(b.data() + L::kEngineName, name, n) == 0;
}

std::array<std::uint8_t, kPageSize> Unmasked(std::span<const std::uint8_t> page0) {
    if (page0.size() < kPageSize) ThrowCorrupt("header page is short", 0, std::uint32_t(page0.size()));
    std::array<std::uint8_t, kPageSize> p;
    std::memcpy(p.data(), page0.data(), kPageSize);
    for (std::size_t i = 0; i < L::kMaskLen; ++i) p[L::kMaskStart + i] ^= kHeaderMask[i];
    return p;
}

double CreationDate(const std::array<std::uint8_t, kPageSize>& p) {
    const std::uint64_t bits = ReadLe(p, L::kCreationDate, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The stored password bytes with the date mask removed (UTF-16LE, NUL padded).
std::array<std::uint8_t, L::kPasswordLen> StoredPassword(const std::array<std::uint8_t, kPageSize>& p) {
    const double date = CreationDate(p);
    // C cast toward zero; a damaged date must not be UB.
    const std::int32_t whole =
        (std::isfinite(date) && date > -2147483648.0 && date < 2147483648.0) ? std::int32_t(date) : 0;
    const std::uint32_t m = std::uint32_t(whole);
    const std::uint8_t mask[4] = {std::uint8_t(m), std::uint8_t(m >> 8), std::uint8_t(m >> 16), std::uint8_t(m >> 24)};
    std::array<std::uint8_t, L::kPasswordLen> out;
    for (std::size_t i = 0; i < L::kPasswordLen; ++i) out[i] = p[L::kPassword + i] ^ mask[i % 4];
    return out;
}

}  // namespace

FileFormat DetectFormat(std::span<const std::uint8_t> b) {
    if (b.size() <= L::kVersion || b[0] != 0x00 || b[1] != 0x01 || b[2] != 0 || b[3] != 0) return FileFormat::kNotJet;
    if (NameIs(b, "MSISAM Database")) return FileFormat::kMsisam;
    if (NameIs(b, "Standard ACE DB")) return FileFormat::kAce;
    if (!NameIs(b, "Standard Jet DB")) return FileFormat::kNotJet;
    switch (b[L::kVersion]) {
        case L::kVersionJet3:
            return FileFormat::kJet3;
        case L::kVersionJet4:
            return FileFormat::kJet4;
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
            return FileFormat::kAce;
        default:
            return FileFormat::kJetUnknownVersion;
    }
}

std::string FormatName(FileFormat format) {
    switch (format) {
        case FileFormat::kJet4:
            return "Jet 4 (Access 2000-2003)";
        case FileFormat::kJet3:
            return "Jet 3 (Access 97)";
        case FileFormat::kAce:
            return "ACE (Access 2007 or later)";
        case FileFormat::kMsisam:
            return "MSISAM (Microsoft Money)";
        case FileFormat::kJetUnknownVersion:
            return "Jet database of an unknown version";
        case FileFormat::kNotJet:
            break;
    }
    return "not an Access database";
}

HeaderInfo ParseHeader(std::span<const std::uint8_t> page0) {
    const FileFormat format = DetectFormat(page0);
    switch (format) {
        case FileFormat::kJet4:
            break;
        case FileFormat::kJet3:
            throw Error(ErrorCode::kJet3, "unsupported database format: " + FormatName(format));
        case FileFormat::kAce:
            throw Error(ErrorCode::kAce, "unsupported database format: " + FormatName(format));
        case FileFormat::kMsisam:
            throw Error(ErrorCode::kMsisam, "unsupported database format: " + FormatName(format));
        case FileFormat::kJetUnknownVersion:
            throw Error(ErrorCode::kUnknownVersion,
                        FormatName(format) + " (version byte " + std::to_string(int(page0[L::kVersion])) + ")");
        case FileFormat::kNotJet:
            throw Error(ErrorCode::kNotJet, FormatName(format));
    }
    const auto p = Unmasked(page0);
    HeaderInfo h;
    h.version = p[L::kVersion];
    h.code_page = U16(p, L::kCodePage);
    h.encoding_key = U32(p, L::kEncodingKey);
    h.sort_lcid = U16(p, L::kSortOrder);
    h.sort_version = p[L::kSortOrder + 3];
    h.creation_date = CreationDate(p);
    const auto pw = StoredPassword(p);
    h.has_password = false;
    for (auto c : pw) h.has_password |= c != 0;
    return h;
}

bool PasswordMatches(std::span<const std::uint8_t> page0, const std::string& password) {
    const auto stored = StoredPassword(Unmasked(page0));
    std::array<std::uint8_t, L::kPasswordLen> given{};
    const std::u16string wide = Utf8ToUtf16(password);
    if (wide.size() > L::kPasswordLen / 2) return false;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        given[2 * i] = std::uint8_t(wide[i]);
        given[2 * i + 1] = std::uint8_t(wide[i] >> 8);
    }
    // Stored bytes after the first NUL character are not part of the password.
    std::size_t len = 0;
    while (len < L::kPasswordLen && (stored[len] | stored[len + 1]) != 0) len += 2;
    unsigned diff = 0;
    for (std::size_t i = 0; i < L::kPasswordLen; ++i) diff |= unsigned((i < len ? stored[i] : 0) ^ given[i]);
    return diff == 0;
}

void CheckPassword(std::span<const std::uint8_t> page0, const std::string& password) {
    if (!PasswordMatches(page0, password))
        throw Error(ErrorCode::kBadPassword, password.empty()
                                                 ? "the database has a password; none was given (not a valid password)"
                                                 : "not a valid password");
}

}  // namespace jet
