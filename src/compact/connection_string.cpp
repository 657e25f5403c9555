/*
 * Builds the ANSI connection strings for the source and the compacted copy, and splits such a text
 * back into data source and password. The reader cannot simply cut at ';', so
 * ParseConnectionString takes a key up to '=' and lets ValueEnd find where its value stops by
 * recognizing the next known key. Provider, data source and engine type are checked after the
 * whole text is split, so the order of the keys does not matter. A refusal leaves as a thrown
 * ConnectionStringError.
 */
#include "compact/connection_string.h"

#include <optional>
#include <utility>

namespace {

const char kProviderPart[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
const char kPasswordPart[] = ";Jet OLEDB:Database Password=";

const wchar_t kJetProvider[] = L"Microsoft.Jet.OLEDB.4.0";
const wchar_t kProviderKey[] = L"Provider";
const wchar_t kDataSourceKey[] = L"Data Source";
const wchar_t kEngineTypeKey[] = L"Jet OLEDB:Engine Type";
const wchar_t kPasswordKey[] = L"Jet OLEDB:Database Password";
const wchar_t kJetPropertyPrefix[] = L"Jet OLEDB:";

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool StartsWithText(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::wstring TrimBlanks(const std::wstring& s) {
    const size_t first = s.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return s.substr(first, s.find_last_not_of(L" \t") - first + 1);
}

// A key with the Jet OLEDB: prefix counts even if the parser does not support it: it ends the
// value before it and is then refused by name instead of becoming part of a path.
bool StartsKnownKey(const std::wstring& name) {
    return SameText(name, kProviderKey) || SameText(name, kDataSourceKey) || StartsWithText(name, kJetPropertyPrefix);
}

// Where the value that starts at `from` ends: at the next ';' followed by a known key and
// '=', or at the end of the text (npos).
size_t ValueEnd(const std::wstring& text, size_t from) {
    for (size_t semi = text.find(L';', from); semi != std::wstring::npos; semi = text.find(L';', semi + 1)) {
        const size_t eq = text.find(L'=', semi + 1);
        if (eq == std::wstring::npos) return std::wstring::npos;
        const std::wstring name = text.substr(semi + 1, eq - semi - 1);
        // A ';' inside name means this '=' belongs to a later key. In "C:\a;b.mdb;Jet OLEDB:Engine
        // Type=5" the first ';' yields "b.mdb;Jet OLEDB:Engine Type" and is passed over; the
        // second yields the bare key, so the value is C:\a;b.mdb.
        if (name.find(L';') == std::wstring::npos && StartsKnownKey(TrimBlanks(name))) return semi;
    }
    return std::wstring::npos;
}

[[noreturn]] void Refuse(HRESULT code, const std::wstring& description) {
    throw ConnectionStringError{code, description};
}

}  // namespace

std::string SourceConnectionString(const std::string& path) { return kProviderPart + path + kPasswordPart; }

std::string DestinationConnectionString(const std::string& copyPath) {
    return kProviderPart + copyPath + ";Jet OLEDB:Engine Type=5" + kPasswordPart;
}

JetConnection ParseConnectionString(const std::wstring& text) {
    std::optional<std::wstring> provider, dataSource, engineType, password;
    size_t at = 0;
    while (true) {
        const size_t eq = text.find(L'=', at);
        // ValueEnd stops only where a known key and '=' follow, so a missing '=' or key name can
        // be met only on the first pass.
        if (eq == std::wstring::npos) Refuse(connection_code::kMalformed, L"连接字符串格式不正确: 缺少 \"=\"");
        const std::wstring key = TrimBlanks(text.substr(at, eq - at));
        const size_t end = ValueEnd(text, eq + 1);
        std::wstring value = text.substr(eq + 1, end == std::wstring::npos ? std::wstring::npos : end - eq - 1);

        std::optional<std::wstring>* slot = nullptr;
        if (SameText(key, kProviderKey))
            slot = &provider;
        else if (SameText(key, kDataSourceKey))
            slot = &dataSource;
        else if (SameText(key, kEngineTypeKey))
            slot = &engineType;
        else if (SameText(key, kPasswordKey))
            slot = &password;
        else if (key.empty() || key.find(L';') != std::wstring::npos)
            Refuse(connection_code::kMalformed, L"连接字符串格式不正确: 缺少属性名");
        else
            Refuse(connection_code::kUnknownProperty, L"不支持的连接属性: " + key);
        // The optional records presence, not content, so a key repeated after an empty value is
        // still caught.
        if (*slot) Refuse(connection_code::kMalformed, L"连接字符串格式不正确: 属性重复: " + key);
        *slot = std::move(value);

        if (end == std::wstring::npos) break;
        at = end + 1;
    }
    if (!provider || !SameText(*provider, kJetProvider))
        Refuse(connection_code::kUnknownProvider,
               L"不支持的提供程序: " + (provider ? *provider : std::wstring(L"(未指定)")));
    if (!dataSource || dataSource->empty()) Refuse(connection_code::kNoDataSource, L"连接字符串缺少数据源");
    // The engine type may be absent; when given, it must match exactly, without blanks around it.
    if (engineType && *engineType != L"5")
        Refuse(connection_code::kEngineType, L"不支持的引擎类型: " + *engineType + L" (只支持 5, 即 Jet 4.x)");
    return JetConnection{std::move(*dataSource), password ? std::move(*password) : std::wstring()};
}
