/*
 * Serves compaction, size estimates and repair to COM callers through one reference-counted
 * object. Each of those three calls runs its work inside Guarded: connection strings are parsed,
 * paths become ANSI and passwords UTF-8, and the jet functions do the rest. An exception on the
 * way becomes an HRESULT plus an error object left on the calling thread, so the caller must fetch
 * it there before another COM call replaces it. Descriptions of engine failures put a short reason
 * on the first line and the technical detail after it.
 */
#include "compact/jet_engine.h"

#include <oleauto.h>

#include <exception>
#include <new>
#include <utility>

#include "compact/connection_string.h"
#include "jet/compact/compact_codes.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_database.h"
#include "jet/repair/repair_database.h"
#include "jet/core/error.h"
#include "win/owners.h"

namespace {

// Passes the length explicitly, so no terminating zero is counted or has to be removed. Empty text
// returns early because the system call treats a length of 0 as an error. A failed conversion also
// gives an empty string, which DetailToWide uses to tell that the text was refused.
std::wstring ToWide(const std::string& text, UINT codePage, DWORD flags) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Tries strict UTF-8 first and falls back to the ANSI code page when the bytes are not valid
// UTF-8. For example, the GBK bytes D6 D0 are refused, because D6 must be followed by a byte from
// 80 to BF, and are then read as ANSI. The strict flag is what makes this work: without it bad
// bytes would be replaced and the fallback never reached.
std::wstring DetailToWide(const std::string& text) {
    if (text.empty()) return {};
    std::wstring wide = ToWide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    return wide.empty() ? ToWide(text, CP_ACP, 0) : wide;
}

// A path for the engine, in the ANSI code page as the file calls take it. A character
// without an exact ANSI form is refused: a best-fit stand-in would name another file.
std::string PathToAnsi(const std::wstring& path) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), nullptr,
                                      0, nullptr, &lossy);
    std::string ansi(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), ansi.data(), n,
                            nullptr, &lossy);
    // An empty path ends here too, since converting zero characters gives 0.
    if (n <= 0 || lossy)
        throw ConnectionStringError{connection_code::kPathNotAnsi, L"路径中有系统代码页无法表示的字符: " + path};
    return ansi;
}

// The engine takes passwords in UTF-8.
std::string ToUtf8(const std::wstring& text) {
    // Most databases need no special case beyond this: an empty password stays empty instead of
    // reaching a call that rejects a length of 0.
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// A null BSTR counts as an empty string. The length comes from the BSTR itself, so embedded zeros
// do not cut the text short.
std::wstring BstrText(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Leaves an error object for IJetEngine on this thread and gives `code` back.
HRESULT Fail(HRESULT code, const wchar_t* description) noexcept {
    // Best effort: if the error object cannot be made, the caller still gets the code, only
    // without a description. The GUID is IJetEngine's for failures of the estimate and the repair
    // as well, so a caller checking the object's GUID must expect that one.
    CComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Receive()))) {
        create->SetGUID(IID_IJetEngine);
        create->SetSource(const_cast<LPOLESTR>(L"Quorvelline.JetEngine"));
        create->SetDescription(const_cast<LPOLESTR>(description));
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid()))) SetErrorInfo(0, info.Get());
    }
    return code;
}

HRESULT Compact(BSTR source, BSTR destination) {
    const JetConnection from = ParseConnectionString(BstrText(source));
    const JetConnection to = ParseConnectionString(BstrText(destination));
    // Our copy keeps the source's password and encryption; it cannot be given another.
    if (to.password != from.password)
        throw ConnectionStringError{connection_code::kOtherPassword, L"不支持为压缩后的数据库设置另一个密码"};
    // Both paths are converted before the engine starts, so one that has no ANSI form is refused
    // before any copy is begun.
    const std::string src = PathToAnsi(from.dataSource);
    const std::string dst = PathToAnsi(to.dataSource);
    jet::CompactDatabase(src, dst, ToUtf8(from.password));
    return S_OK;
}

// What the estimate reports: the database's size now and its compacted copy's as the check
// estimates it (live rows, long values and index entries packed into full pages).
HRESULT Estimate(BSTR source, ULONGLONG* sizeNow, ULONGLONG* sizeCompacted) {
    // Returned directly rather than thrown, so this failure carries no error object.
    if (!sizeNow || !sizeCompacted) return E_POINTER;
    const JetConnection from = ParseConnectionString(BstrText(source));
    const auto db = jet::Database::Open(PathToAnsi(from.dataSource), ToUtf8(from.password));
    // The sizes are stored only after the check has finished; when it throws, the caller's
    // variables keep their old values. The page count is widened before the multiplication, since
    // 1,048,576 pages of 4,096 bytes already make 4,294,967,296, one more than 32 bits can hold.
    const jet::CheckReport report = jet::CheckDatabase(*db);
    *sizeNow = ULONGLONG(report.stats.total_pages) * report.stats.page_size;
    *sizeCompacted = report.stats.estimated_size();
    return S_OK;
}

// Writes the repaired copy, then the report, then the results. The tier is 0 for sound, 1 for no
// loss and 2 for anything else. The summary is null until the end, so a failure leaves the caller
// nothing to free; on success the caller owns the string and frees it with SysFreeString.
HRESULT Repair(BSTR source, BSTR destination, BSTR reportPath, ULONG* tier, BSTR* summary) {
    if (!tier || !summary) return E_POINTER;
    *summary = nullptr;
    const JetConnection from = ParseConnectionString(BstrText(source));
    const JetConnection to = ParseConnectionString(BstrText(destination));
    if (to.password != from.password)
        throw ConnectionStringError{connection_code::kOtherPassword, L"不支持为修复后的数据库设置另一个密码"};
    const jet::RepairResult result =
        jet::RepairDatabase(PathToAnsi(from.dataSource), PathToAnsi(to.dataSource), ToUtf8(from.password));
    // The report as a text file a Windows editor reads as UTF-8.
    const std::string report = "\xEF\xBB\xBF" + result.report.Text();
    // An earlier report at this path is overwritten. By now the repaired copy has been written, so
    // a failure here reports an error although the repair itself went through.
    const CHandle file(CreateFileW(BstrText(reportPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    DWORD written = 0;
    if (!file.IsValid() ||
        !WriteFile(file.Get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr) ||
        written != report.size())
        throw ConnectionStringError{HRESULT_FROM_WIN32(GetLastError()), L"修复报告写不进 " + BstrText(reportPath)};
    *tier = result.tier == jet::RepairTier::kSound ? 0 : result.tier == jet::RepairTier::kNoLoss ? 1 : 2;
    *summary = SysAllocString(DetailToWide(result.report.Summary()).c_str());
    return *summary ? S_OK : E_OUTOFMEMORY;
}

// Runs a COM method's body: nothing may leave it but its HRESULT, failures with their error
// object.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    // Each handler sets the code before it builds its description. If building that text throws,
    // the outer catch still returns the right code: a jet::Error keeps its own HRESULT and only
    // its text becomes the out-of-memory one. The starting value serves exceptions of unknown
    // type.
    HRESULT code = E_UNEXPECTED;
    try {
        // The inner try is needed because an exception thrown inside a handler is not caught by
        // the handlers beside it.
        try {
            return body();
        } catch (const ConnectionStringError& e) {
            code = e.code;
            return Fail(code, e.description.c_str());
        } catch (const jet::Error& e) {
            code = static_cast<HRESULT>(e.hresult());
            return Fail(code, EngineFailureDescription(e).c_str());
        } catch (const std::bad_alloc&) {
            // Must stand before std::exception, its base class, which would otherwise turn it into
            // E_FAIL.
            code = E_OUTOFMEMORY;
            return Fail(code, L"内存不足");
        } catch (const std::exception& e) {
            code = E_FAIL;
            return Fail(code, (L"压缩失败\n" + DetailToWide(e.what())).c_str());
        } catch (...) {
            return Fail(code, L"压缩失败");
        }
    } catch (...) {
        // The description itself could not be built.
        return Fail(code, L"内存不足");
    }
}

class JetEngine final : public IJetEngine, public ISupportErrorInfo, public IQvCompactionEstimate, public IQvRepair {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered through the IJetEngine base each time, because COM compares
        // IUnknown pointers to tell whether two interfaces belong to one object. With several
        // bases a direct cast to IUnknown would also be ambiguous.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IJetEngine)) {
            *object = static_cast<IJetEngine*>(this);
        } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else if (IsEqualIID(iid, IID_IQvCompactionEstimate)) {
            *object = static_cast<IQvCompactionEstimate*>(this);
        } else if (IsEqualIID(iid, IID_IQvRepair)) {
            *object = static_cast<IQvRepair*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local, as refs_ is gone once the object has deleted itself.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: no type information; the one method is called through the vtable.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IJetEngine. Nothing may leave a COM method but its HRESULT.
    HRESULT STDMETHODCALLTYPE CompactDatabase(BSTR source, BSTR destination) override {
        return Guarded([&] { return Compact(source, destination); });
    }

    // IQvCompactionEstimate
    HRESULT STDMETHODCALLTYPE EstimateCompactedSize(BSTR source, ULONGLONG* sizeNow,
                                                    ULONGLONG* sizeCompacted) override {
        return Guarded([&] { return Estimate(source, sizeNow, sizeCompacted); });
    }

    // IQvRepair
    HRESULT STDMETHODCALLTYPE RepairDatabase(BSTR source, BSTR destination, BSTR reportPath, ULONG* tier,
                                             BSTR* summary) override {
        return Guarded([&] { return Repair(source, destination, reportPath, tier, summary); });
    }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return IsEqualIID(iid, IID_IJetEngine) || IsEqualIID(iid, IID_IQvCompactionEstimate) ||
                       IsEqualIID(iid, IID_IQvRepair)
                   ? S_OK
                   : S_FALSE;
    }

private:
    // Private, so that outside code cannot delete the object or put it on the stack; Release does
    // the deleting.
    ~JetEngine() = default;
    // Starts at 1: that reference belongs to whoever called CreateJetEngine, which therefore makes
    // no AddRef.
    LONG refs_ = 1;
};

}  // namespace

// Hands over one reference, which the caller must release. When memory runs out, the null from the
// non-throwing new passes through the cast, so the caller gets a null pointer with E_OUTOFMEMORY.
HRESULT CreateJetEngine(IUnknown** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IJetEngine*>(new (std::nothrow) JetEngine);
    return *object ? S_OK : E_OUTOFMEMORY;
}

// A message may open with the fixed text for its code, in ANSI, and go on in UTF-8. The two parts
// are converted separately: taken whole, the mixture would fail as UTF-8 and the fallback would
// garble the UTF-8 names.
std::wstring JetErrorDescription(const jet::Error& error) {
    const std::string message = error.what();
    const std::string lead = jet::CompactFailureText(error.code());
    if (message.compare(0, lead.size(), lead) != 0) return DetailToWide(message);
    return ToWide(lead, CP_ACP, 0) + DetailToWide(message.substr(lead.size()));
}

// The table the engine's message names first ("... of table 'forumconfig' ..."); its name is
// UTF-8. Empty when it names none.
std::wstring TableNamed(const std::string& message) {
    const std::string lead = "table '";
    const size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    // In "table 'forumconfig'" the lead is 7 characters, so the search starts at the f and the
    // name comes out as the 11 characters before the closing quote.
    const size_t end = message.find('\'', at + lead.size());
    if (end == std::string::npos) return {};
    return DetailToWide(message.substr(at + lead.size(), end - at - lead.size()));
}

std::wstring EngineFailureDescription(const jet::Error& error) {
    // The reasons are read as ANSI text, so a new entry in kReasons must reach the program in that
    // code page.
    std::wstring reason = ToWide(EngineFailureReason(error.code()), CP_ACP, 0);
    // Damage says where: the table a user knows by name.
    if (error.code() == jet::ErrorCode::kCorrupt) {
        // Added before the line break, because ComErrorReason shows only the first line.
        if (const std::wstring table = TableNamed(error.what()); !table.empty()) reason += L"（表“" + table + L"”）";
    }
    return reason + L"\n" + JetErrorDescription(error);
}

// The result is never null and points to a literal, so it needs no freeing. The first matching
// entry wins, and a code without one gets the general text at the end.
const char* EngineFailureReason(jet::ErrorCode code) {
    using jet::ErrorCode;
    namespace cc = jet::compact_code;
    static const std::pair<ErrorCode, const char*> kReasons[] = {
        {ErrorCode::kIo, "读写数据库文件失败"},
        {ErrorCode::kNotJet, "不是数据库文件"},
        {ErrorCode::kJet3, "数据库格式过旧（97版），不能压缩"},
        {ErrorCode::kAce, "数据库格式较新（2007版以后），不能压缩"},
        {ErrorCode::kMsisam, "不是网站数据库（理财软件的格式）"},
        {ErrorCode::kUnknownVersion, "数据库版本无法识别"},
        {ErrorCode::kBadPassword, "数据库设有密码"},
        {ErrorCode::kCorrupt, "数据库已损坏"},
        {ErrorCode::kNotFound, "数据库缺少必需的对象"},
        {ErrorCode::kUnsupported, "数据库含有本程序不支持的结构"},
        {ErrorCode::kExists, "压缩副本的文件名已被占用"},
        {ErrorCode::kInvalidArgument, "程序内部错误"},
        {ErrorCode::kDiskFull, "数据库所在磁盘空间不足"},
        {cc::kSourceMissing, "数据库文件不存在"},
        {cc::kSourceLocked, "源数据库正被其他程序以写方式打开"},
        {cc::kFolderMissing, "数据库所在文件夹不存在"},
        {cc::kFolderNotWritable, "无权在数据库所在文件夹中写入"},
        {cc::kCopyDiffers, "压缩副本读回后与数据库不一致"},
        {cc::kCheckFailed, "压缩副本未通过结构检查"},
        {cc::kSourceChanged, "压缩期间数据库被更改"},
        {cc::kDestinationUnusable, "数据库路径太长"},
        {cc::kBeyondRepair, "数据库损坏过重，无法修复"},
    };
    for (const auto& [known, reason] : kReasons)
        if (known == code) return reason;
    return "压缩失败";
}
