// The two connection strings as the compaction step forms them, and how our engine object
// reads them back (keys without regard to case, values as they stand, its refusals).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "compact/connection_string.h"

namespace {

// Converts from the system's ANSI code page in two passes: the first call only measures, the
// second fills. The length is passed explicitly, so no terminator is counted and the result holds
// just the text. For an empty string both calls give 0 and the result is empty.
std::wstring Widen(const std::string& ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return wide;
}

// The text is compared whole, so the order and spelling of the properties count too. The path goes
// in without quotes, only the destination names an engine type, and the password property is
// written last even though it is empty.
TEST(ConnectionString, FormatsAsTheEngineExpects) {
    EXPECT_EQ(SourceConnectionString("D:\\web\\data\\site.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\web\\data\\site.mdb;Jet OLEDB:Database Password=");
    EXPECT_EQ(DestinationConnectionString("D:\\web\\data\\site.mdb.compacted-42"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\web\\data\\site.mdb.compacted-42;"
              "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Password=");
}

TEST(ConnectionString, PathsComeBackUnchanged) {
    // Paths as the work list holds them: blanks, ';' and '=' of their own, Chinese (GBK).
    const char* const folders[] = {"D:\\web\\data", "D:\\my sites\\a;b", "D:\\x=1;y", "D:\\网站\\数据库", "C:"};
    // Every folder is joined with a file name that itself holds ";v=2", so even the plain ones
    // give a path that looks like a further property. For D:\x=1;y the value to come back is
    // D:\x=1;y\site;v=2.mdb, with two ';' and two '=' of its own.
    for (const std::string folder : folders) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "\\site;v=2.mdb";
        const JetConnection source = ParseConnectionString(Widen(SourceConnectionString(path)));
        EXPECT_EQ(source.dataSource, Widen(path));
        EXPECT_EQ(source.password, L"");
        const JetConnection destination =
            ParseConnectionString(Widen(DestinationConnectionString(path + ".compacted-42")));
        EXPECT_EQ(destination.dataSource, Widen(path + ".compacted-42"));
        EXPECT_EQ(destination.password, L"");
    }
}

TEST(ConnectionString, ReadsKeysAsOleDbDoes) {
    struct Case {
        const wchar_t* text;
        const wchar_t* dataSource;
        const wchar_t* password;
    };
    // The rows fix where a value ends. Blanks are dropped around a key but kept in a value, hence
    // "C:\a.mdb " with its blank. In "Password=p;w=d;Provider=" the value runs past ";w=" and
    // stops at ";Provider=", giving "p;w=d". A ';' with no property after it, as at the end of the
    // last row, stays in the path.
    const Case cases[] = {
        {L"provider=MICROSOFT.JET.OLEDB.4.0;data source=C:\\a.mdb", L"C:\\a.mdb", L""},
        {L" Provider =Microsoft.Jet.OLEDB.4.0; Data Source =C:\\a.mdb ;JET OLEDB:ENGINE TYPE=5", L"C:\\a.mdb ", L""},
        {L"Data Source=C:\\a.mdb;Jet OLEDB:Database Password=p;w=d;Provider=Microsoft.Jet.OLEDB.4.0", L"C:\\a.mdb",
         L"p;w=d"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a;Jet=1\\b.mdb", L"C:\\a;Jet=1\\b.mdb", L""},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;", L"C:\\a.mdb;", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JetConnection got = ParseConnectionString(c.text);
        EXPECT_EQ(got.dataSource, c.dataSource);
        EXPECT_EQ(got.password, c.password);
    }
}

TEST(ConnectionString, RefusesWhatTheEngineCannotDo) {
    struct Case {
        const wchar_t* text;
        HRESULT code;
        const wchar_t* description;
    };
    // Values are matched as they stand, so a blank after the provider's name or before the 5 is
    // enough for a refusal, and the message repeats the value with that blank. A missing provider
    // is shown as (未指定).
    const Case cases[] = {
        {L"", connection_code::kMalformed, L"连接字符串格式不正确: 缺少 \"=\""},
        {L"=x;Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb", connection_code::kMalformed,
         L"连接字符串格式不正确: 缺少属性名"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;Data Source=C:\\b.mdb", connection_code::kMalformed,
         L"连接字符串格式不正确: 属性重复: Data Source"},
        {L"Data Source=C:\\a.mdb", connection_code::kUnknownProvider, L"不支持的提供程序: (未指定)"},
        {L"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=C:\\a.mdb", connection_code::kUnknownProvider,
         L"不支持的提供程序: Microsoft.ACE.OLEDB.12.0"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0 ;Data Source=C:\\a.mdb", connection_code::kUnknownProvider,
         L"不支持的提供程序: Microsoft.Jet.OLEDB.4.0 "},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=", connection_code::kNoDataSource,
         L"连接字符串缺少数据源"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=", connection_code::kNoDataSource, L"连接字符串缺少数据源"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;Jet OLEDB:Engine Type=4",
         connection_code::kEngineType, L"不支持的引擎类型: 4 (只支持 5, 即 Jet 4.x)"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;Jet OLEDB:Engine Type= 5",
         connection_code::kEngineType, L"不支持的引擎类型:  5 (只支持 5, 即 Jet 4.x)"},
        {L"Mode=Read;Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb", connection_code::kUnknownProperty,
         L"不支持的连接属性: Mode"},
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;Jet OLEDB:System Database=C:\\s.mdw",
         connection_code::kUnknownProperty, L"不支持的连接属性: Jet OLEDB:System Database"},
        // A path holding ";Jet OLEDB:...=" is read short, so the rest counts as a key.
        {L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a;Jet OLEDB:Engine Type=4\\b.mdb",
         connection_code::kEngineType, L"不支持的引擎类型: 4\\b.mdb (只支持 5, 即 Jet 4.x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseConnectionString(c.text);
            // Reached only when the call above returned. The failure is not fatal, so the
            // remaining rows still run; an exception of another type is not caught here and would
            // end the test.
            ADD_FAILURE() << "accepted";
        } catch (const ConnectionStringError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.description, c.description);
        }
    }
}

}  // namespace
