// One database's compaction through EngineCall and our engine object, on corpus copies in a
// temporary folder: the copy, the source left as it was, the engine's Chinese reasons coming
// back through the error object, and the creation failures that come back without one.
#include <windows.h>
#include <ole2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../platform/file_system_fixture.h"
#include "compact/engine_call.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/core/error.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Copied into the test's working folder by CMake.
const char kPlain[] = "corpus\\jackcess__indexTestV2000.mdb";
const char kProtected[] = "corpus\\mdb-reader__V2000_with-password.mdb";  // password "password"

std::wstring Widen(const std::string& ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return wide;
}

// Rows per user table, read by our engine; the structural check must find no damage.
std::vector<std::pair<std::string, size_t>> CheckedRowCounts(const std::string& path, const std::string& password) {
    const auto db = jet::Database::Open(path, password);
    EXPECT_FALSE(jet::CheckDatabase(*db).damaged()) << path;
    std::vector<std::pair<std::string, size_t>> counts;
    for (const jet::CatalogObject* table : db->tables(false)) {
        size_t rows = 0;
        db->ForEachRow(db->table(table->name), [&](const jet::RowRef&) { ++rows; });
        // Tables are kept in the order in which the database lists them, and callers compare whole
        // vectors, so a copy with the same tables in another order would not be equal.
        counts.emplace_back(table->name, rows);
    }
    return counts;
}

// The CComError that `action` throws; fails the test when it throws none.
template <typename Action>
CComError Thrown(Action action) {
    try {
        action();
    } catch (const CComError& e) {
        return e;
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an error with S_OK goes back; the caller's checks then still run on it.
    ADD_FAILURE() << "no COM error";
    return CComError(S_OK);
}

// Gives each test a temporary folder and holds a ComApartment for the length of the test body. The
// tests compact through CompactWith, or use EngineCall or the engine's interface directly where
// they need connection strings of their own.
class EngineCallTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_com = std::make_unique<ComApartment>();
    }
    void TearDown() override {
        // Ends the apartment before the folder's own teardown, the reverse of SetUp. Left to the
        // destructor it would end only after TearDown, since GoogleTest destroys the fixture last.
        m_com.reset();
        TempFolderTest::TearDown();
    }

    // Copies a corpus file to `name` in the temporary folder and gives its path.
    std::string Fixture(const char* corpusFile, const std::string& name) {
        const std::string path = Path(name);
        // TRUE makes the copy fail when the name exists already, so a test can use a name only
        // once. The check is not fatal and the path is returned all the same.
        EXPECT_TRUE(CopyFileA(corpusFile, path.c_str(), TRUE)) << corpusFile;
        return path;
    }

    // One compaction from start to end: site.mdb is compacted into site.mdb_412873 in the same
    // folder. Create has to come before Compact, which works on the object that the factory gave.
    // The EngineCall is a local, so it is gone on return and also when an exception leaves either
    // step; the reference counts checked further down rely on this.
    static void CompactWith(const EngineFactory& factory, const std::string& folder, const std::string& name) {
        EngineCall call(SourceConnectionString(folder + "\\" + name),
                        DestinationConnectionString(folder + "\\" + name + "_412873"));
        call.Create(factory);
        call.Compact();
    }

    std::unique_ptr<ComApartment> m_com;
};

TEST_F(EngineCallTest, CompactsACopyBesideTheDatabase) {
    const std::string source = Fixture(kPlain, "site.mdb");
    const std::string before = ReadBytes(source);
    CompactWith(OurJetEngineFactory(), m_folder, "site.mdb");

    EXPECT_EQ(ReadBytes(source), before);
    // The matcher wants exactly these two names, so a temporary file left by the engine would fail
    // the test.
    EXPECT_THAT(Entries(), UnorderedElementsAre("site.mdb", "site.mdb_412873"));
    const auto counts = CheckedRowCounts(Path("site.mdb_412873"), "");
    // Without this, two empty lists would compare equal below and prove nothing.
    EXPECT_FALSE(counts.empty());
    EXPECT_EQ(counts, CheckedRowCounts(source, ""));
    EXPECT_LT(ReadBytes(Path("site.mdb_412873")).size(), before.size());
}

TEST_F(EngineCallTest, ChinesePathReachesTheEngine) {
    // GBK in the connection string; the copy must carry these very characters.
    const std::string folder = Path("网站数据");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(kPlain, (folder + "\\留言板.mdb").c_str(), TRUE));
    CompactWith(OurJetEngineFactory(), folder, "留言板.mdb");

    // The expected name is spelled in wide literals and looked up with the W function, so no code
    // page conversion takes part for these characters. A name garbled on the way in and back again
    // in the same manner would pass an A lookup but not this one.
    const std::wstring copy = Widen(m_folder) + L"\\网站数据\\留言板.mdb_412873";
    EXPECT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CheckedRowCounts(folder + "\\留言板.mdb_412873", ""), CheckedRowCounts(folder + "\\留言板.mdb", ""));
}

TEST_F(EngineCallTest, PasswordProtectedDatabaseFailsWithTheEnginesReason) {
    const std::string source = Fixture(kProtected, "guestbook.mdb");
    const std::string before = ReadBytes(source);
    const CComError e = Thrown([&] { CompactWith(OurJetEngineFactory(), m_folder, "guestbook.mdb"); });

    // HRESULT is signed and codes of the form 0x800Axxxx have the top bit set, so both sides are
    // brought to uint32_t before they are compared.
    EXPECT_EQ(static_cast<uint32_t>(e.Error()), static_cast<uint32_t>(jet::ErrorCode::kBadPassword));
    ASSERT_NE(e.ErrorInfo(), nullptr);
    EXPECT_EQ(ComErrorReason(e), "数据库设有密码") << "short, for the row";
    EXPECT_THAT(ComErrorDetail(e), StartsWith("不是有效的密码")) << "the engine's own words after it";
    EXPECT_EQ(ReadBytes(source), before);
    // No guestbook.mdb_412873: the refusal leaves no destination behind, not even an empty one.
    EXPECT_THAT(Entries(), UnorderedElementsAre("guestbook.mdb"));
}

TEST_F(EngineCallTest, EngineRefusalsComeBackWithTheirOwnCodeAndText) {
    const std::string source = Fixture(kProtected, "site.mdb");
    const std::string before = ReadBytes(source);
    const std::string src = "Data Source=" + source;
    const std::string dst = "Data Source=" + source + "_1";
    struct Case {
        std::string source, destination;
        HRESULT code;
        const char* reason;
    };
    // The database has a password and the first three rows give none. That their own codes come
    // back, and not kBadPassword, shows that the strings are judged before the database's password
    // is. The fourth row gives the password for the source only, which would ask for a copy with a
    // different one. In the last, the added "x" makes the path end in site.mdbx, which does not
    // exist.
    const Case cases[] = {
        {"Provider=SQLOLEDB;" + src, "Provider=Microsoft.Jet.OLEDB.4.0;" + dst, connection_code::kUnknownProvider,
         "不支持的提供程序: SQLOLEDB"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;" + src, "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Engine Type=5",
         connection_code::kNoDataSource, "连接字符串缺少数据源"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;" + src,
         "Provider=Microsoft.Jet.OLEDB.4.0;" + dst + ";Jet OLEDB:Engine Type=4", connection_code::kEngineType,
         "不支持的引擎类型: 4"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;" + src + ";Jet OLEDB:Database Password=password",
         "Provider=Microsoft.Jet.OLEDB.4.0;" + dst, connection_code::kOtherPassword,
         "不支持为压缩后的数据库设置另一个密码"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;" + src + "x", "Provider=Microsoft.Jet.OLEDB.4.0;" + dst,
         HRESULT(jet::compact_code::kSourceMissing), "数据库文件不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The EngineCall lives inside the lambda and is destroyed while the exception unwinds, so
        // the reason read below has to come from the error itself and not from the engine object.
        const CComError e = Thrown([&] {
            EngineCall call(c.source, c.destination);
            call.Create(OurJetEngineFactory());
            call.Compact();
        });
        EXPECT_EQ(e.Error(), c.code);
        EXPECT_THAT(ComErrorReason(e), StartsWith(c.reason));
    }
    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_THAT(Entries(), UnorderedElementsAre("site.mdb"));

    // The database's own password, given in both strings, opens it.
    EngineCall call("Provider=Microsoft.Jet.OLEDB.4.0;" + src + ";Jet OLEDB:Database Password=password",
                    "Provider=Microsoft.Jet.OLEDB.4.0;" + dst + ";Jet OLEDB:Database Password=password");
    call.Create(OurJetEngineFactory());
    call.Compact();
    EXPECT_EQ(CheckedRowCounts(source + "_1", "password"), CheckedRowCounts(source, "password"));
}

TEST_F(EngineCallTest, PathWithoutAnAnsiFormIsRefusedNotChanged) {
    // Hangul has no code page 936 form: a best-fit '?' would name another file.
    IUnknown* object = nullptr;
    // Works on the interface directly, because EngineCall is given narrow strings and these could
    // not carry the Hangul character to the engine.
    ASSERT_EQ(OurJetEngineFactory()(&object), S_OK);
    IJetEngine* engine = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IJetEngine, reinterpret_cast<void**>(&engine)), S_OK);
    // QueryInterface added a reference of its own, so the factory's is given back here and engine
    // holds the last one. That is why the final Release must return 0.
    object->Release();
    const std::wstring folder = Widen(m_folder);
    BSTR source = SysAllocString((L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder + L"\\한.mdb").c_str());
    BSTR destination = SysAllocString((L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder + L"\\a.mdb").c_str());

    EXPECT_EQ(engine->CompactDatabase(source, destination), connection_code::kPathNotAnsi);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    const CComError e(connection_code::kPathNotAnsi, CComPtr<IErrorInfo>::Adopt(info));
    EXPECT_THAT(e.Description(), StartsWith("路径中有系统代码页无法表示的字符"));
    GUID guid{};
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, IID_IJetEngine));
    EXPECT_TRUE(Entries().empty());

    SysFreeString(destination);
    SysFreeString(source);
    EXPECT_EQ(engine->Release(), 0u);
}

TEST(EngineFailureReason, EveryCodeHasAShortChineseReasonOfItsOwn) {
    using jet::ErrorCode;
    namespace cc = jet::compact_code;
    // A list kept by hand: a new code has to be added here to be checked. It holds 22 codes, so
    // the set below must end with 22 different reasons.
    const ErrorCode codes[] = {
        ErrorCode::kIo,           ErrorCode::kNotJet,         ErrorCode::kJet3,        ErrorCode::kAce,
        ErrorCode::kMsisam,       ErrorCode::kUnknownVersion, ErrorCode::kBadPassword, ErrorCode::kCorrupt,
        ErrorCode::kNotFound,     ErrorCode::kUnsupported,    ErrorCode::kExists,      ErrorCode::kInvalidArgument,
        ErrorCode::kDiskFull,     cc::kSourceMissing,         cc::kSourceLocked,       cc::kFolderMissing,
        cc::kFolderNotWritable,   cc::kCopyDiffers,           cc::kCheckFailed,        cc::kSourceChanged,
        cc::kDestinationUnusable, cc::kBeyondRepair,
    };
    std::set<std::string> reasons;
    for (const ErrorCode code : codes) {
        const std::string reason = EngineFailureReason(code);
        SCOPED_TRACE(reason);
        EXPECT_NE(reason, EngineFailureReason(ErrorCode(0x800A0FFF))) << "a reason of its own, not the fallback";
        // The cast is needed because GBK bytes are negative as signed char, which isalpha must not
        // be given. The count goes by bytes: a character outside GB2312 can have an ASCII letter
        // as its second byte and would be counted as English.
        EXPECT_EQ(std::count_if(reason.begin(), reason.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }),
                  0)
            << "Chinese, no English";
        reasons.insert(reason);
    }
    EXPECT_EQ(reasons.size(), std::size(codes)) << "each distinct";
    // The whole description: the reason, then the engine's detail.
    const jet::Error damaged(ErrorCode::kCorrupt, jet::CompactFailureText(ErrorCode::kCorrupt) + ": page 101: bad row");
    EXPECT_EQ(EngineFailureDescription(damaged), L"数据库已损坏\n源数据库已损坏: page 101: bad row");
    // Damage in a table says which, by the name its user knows (UTF-8 in the engine's message).
    const jet::Error inTable(ErrorCode::kCorrupt,
                             jet::CompactFailureText(ErrorCode::kCorrupt) +
                                 ": page 28: the definition of table '\xE8\xA1\xA8' counts 1 rows");
    EXPECT_EQ(EngineFailureDescription(inTable),
              L"数据库已损坏（表“表”）\n源数据库已损坏: page 28: the definition of table '表' counts 1 rows");
}

TEST(JetErrorDescription, ReadsEachPartOfTheMessageInItsOwnEncoding) {
    // The lead is a GBK literal; table names are UTF-8 ("表" = E8 A1 A8), paths ANSI.
    const jet::Error named(jet::ErrorCode::kCorrupt,
                           jet::CompactFailureText(jet::ErrorCode::kCorrupt) + ": two tables are named \xE8\xA1\xA8");
    EXPECT_EQ(JetErrorDescription(named), L"源数据库已损坏: two tables are named 表");
    const jet::Error path(jet::ErrorCode::kIo,
                          jet::CompactFailureText(jet::ErrorCode::kIo) + ": cannot rename D:\\数据\\a.mdb");
    // The GBK bytes of 数据, CA FD BE DD, are not valid UTF-8, while the E8 A1 A8 of the case before
    // is; both must come out as the right characters after the same kind of lead.
    EXPECT_EQ(JetErrorDescription(path), L"文件读写失败: cannot rename D:\\数据\\a.mdb");
    const jet::Error bare(jet::ErrorCode::kNotFound, "no table named \"\xE8\xA1\xA8\"");
    EXPECT_EQ(JetErrorDescription(bare), L"no table named \"表\"");
}

// An object that is not an engine: IUnknown only, or with a running state that cannot start.
class NotAnEngine : public IRunnableObject {
public:
    // runResult matters only with runnable set: OleRun asks for IRunnableObject and calls Run on
    // it, and succeeds without a call when the object lacks that interface.
    explicit NotAnEngine(HRESULT runResult, bool runnable) : m_run(runResult), m_runnable(runnable) {}
    LONG References() const { return m_refs; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        // The class always implements IRunnableObject, but admits it only when m_runnable is set.
        // IID_IJetEngine is never answered, so asking for it ends in E_NOINTERFACE with a null
        // pointer.
        if (IsEqualIID(iid, IID_IUnknown) || (m_runnable && IsEqualIID(iid, IID_IRunnableObject))) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_refs); }  // lives on the stack
    HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(IBindCtx*) override { return m_run; }
    BOOL STDMETHODCALLTYPE IsRunning() override { return FALSE; }
    HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }

private:
    HRESULT m_run;
    bool m_runnable;
    // Starts at 0, not 1: the first reference is the one QueryInterface takes for the factory.
    // Back at 0 means that every reference was released.
    LONG m_refs = 0;
};

TEST_F(EngineCallTest, CreationFailuresCarryNoDescription) {
    const std::string source = Fixture(kPlain, "site.mdb");
    const std::string before = ReadBytes(source);

    // The class is not there: the factory's code, no error object.
    int calls = 0;
    const CComError missing = Thrown([&] {
        CompactWith(
            [&](IUnknown** object) {
                ++calls;
                *object = nullptr;
                return REGDB_E_CLASSNOTREG;
            },
            m_folder, "site.mdb");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(missing.Error(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(missing.ErrorInfo(), nullptr);
    EXPECT_EQ(ComErrorReason(missing), "(null)");

    // An object without IJetEngine: creation passes, the call fails with E_POINTER.
    NotAnEngine plain(S_OK, false);
    const CComError noEngine = Thrown([&] {
        CompactWith(
            [&](IUnknown** object) { return plain.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object)); },
            m_folder, "site.mdb");
    });
    EXPECT_EQ(noEngine.Error(), E_POINTER);
    EXPECT_EQ(ComErrorReason(noEngine), "(null)");
    // The factory's reference was given back although the call ended in an exception.
    EXPECT_EQ(plain.References(), 0);

    // An object that cannot be run: OleRun's code.
    NotAnEngine stuck(E_ACCESSDENIED, true);
    const CComError notRun = Thrown([&] {
        CompactWith(
            [&](IUnknown** object) { return stuck.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object)); },
            m_folder, "site.mdb");
    });
    EXPECT_EQ(notRun.Error(), E_ACCESSDENIED);
    EXPECT_EQ(ComErrorReason(notRun), "(null)");
    EXPECT_EQ(stuck.References(), 0);

    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_THAT(Entries(), UnorderedElementsAre("site.mdb"));
}

TEST_F(EngineCallTest, EachDatabaseGetsAnEngineOfItsOwn) {
    Fixture(kPlain, "a.mdb");
    Fixture(kPlain, "b.mdb");
    // Keeps a reference to every object it made, to see that the call gave its own back.
    std::vector<IUnknown*> made;
    const EngineFactory counting = [&](IUnknown** object) {
        const HRESULT hr = OurJetEngineFactory()(object);
        // Only objects really made are kept. The extra AddRef also keeps the first engine alive
        // during the second run; were it freed, the second could be allocated at the same address
        // and the comparison of pointers below would mean nothing.
        if (SUCCEEDED(hr)) {
            (*object)->AddRef();
            made.push_back(*object);
        }
        return hr;
    };
    CompactWith(counting, m_folder, "a.mdb");
    CompactWith(counting, m_folder, "b.mdb");

    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    for (IUnknown* object : made) EXPECT_EQ(object->Release(), 0u) << "the call kept a reference";
    EXPECT_THAT(Entries(), UnorderedElementsAre("a.mdb", "a.mdb_412873", "b.mdb", "b.mdb_412873"));
}

}  // namespace
