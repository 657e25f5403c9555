#pragma once
// The two OLE DB connection strings that name a database and its compacted copy: formed by
// the compaction step in the ANSI code page, read back by our engine object in UTF-16.
//
//   source       Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Jet OLEDB:Database Password=
//   destination  Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<copy path>;
//                Jet OLEDB:Engine Type=5;Jet OLEDB:Database Password=
//
// Values go in as they stand, unquoted, so a path may hold ';' and '='. Reading back, a value
// therefore runs up to the next ';' that starts a key we know ("Provider=", "Data Source=", or
// any "Jet OLEDB:...=") or to the end of the text. A path that itself holds such a ";key="
// cannot be told apart from a following key and is read short; no Windows path we are given
// is expected to. Keys are compared without regard to case and around blanks, as OLE DB does;
// values are kept byte for byte (no trimming, no trailing ';' removed).

#include <windows.h>

#include <string>

// Failures of the engine object beyond the engine's own (jet/core/error.h,
// jet/compact/compact_codes.h): facility 0x0A, 0x02xx.
namespace connection_code {
inline constexpr HRESULT kMalformed = HRESULT(0x800A0201);        // no '=', empty or repeated key
inline constexpr HRESULT kUnknownProvider = HRESULT(0x800A0202);  // not Microsoft.Jet.OLEDB.4.0, or none
inline constexpr HRESULT kNoDataSource = HRESULT(0x800A0203);     // Data Source missing or empty
inline constexpr HRESULT kEngineType = HRESULT(0x800A0204);       // Engine Type other than 5 (Jet 4.x)
inline constexpr HRESULT kUnknownProperty = HRESULT(0x800A0205);  // a key we do not handle
inline constexpr HRESULT kPathNotAnsi = HRESULT(0x800A0206);      // path not representable in the ANSI code page
inline constexpr HRESULT kOtherPassword = HRESULT(0x800A0207);    // copy asked to get another password
}  // namespace connection_code

std::string SourceConnectionString(const std::string& path);
// The compacted copy the engine is to write.
std::string DestinationConnectionString(const std::string& copyPath);

// What the engine takes from one connection string.
struct JetConnection {
    std::wstring dataSource;
    std::wstring password;  // empty when the key is absent
};

// A connection string the engine refuses: its code and a Chinese description.
struct ConnectionStringError {
    HRESULT code;
    std::wstring description;
};

// Reads either string. Throws ConnectionStringError for a malformed text, a provider other
// than Jet 4.0's, a missing or empty data source, an engine type other than 5, or a key
// we do not handle.
JetConnection ParseConnectionString(const std::wstring& text);
