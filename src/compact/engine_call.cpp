/*
 * Drives a COM engine object through one compaction, repair or size estimate. The constructor
 * converts both connection strings to BSTRs, and Create must then obtain the engine before
 * Compact, Repair or EstimateSource can use it. Failed calls are thrown as CComError, carrying the
 * HRESULT and, where the engine vouches for it, the error object with its description.
 * ComErrorReason and ComErrorDetail later split that description at its first line break.
 */
#include "compact/engine_call.h"

#include <oleauto.h>
#include <ole2.h>

#include <new>

namespace {

// Converts an ANSI text to a new BSTR, terminating zero included.
CBstr ToBstr(const std::string& text) {
    // Length -1 makes the count include the terminating zero, so "ab" gives n = 3 and a valid text
    // never gives 0. SysAllocString below copies up to that zero.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) throw CComError(HRESULT_FROM_WIN32(GetLastError()));
    std::wstring wide;
    try {
        wide.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        throw CComError(E_OUTOFMEMORY);
    }
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n) <= 0)
        throw CComError(HRESULT_FROM_WIN32(GetLastError()));
    CBstr bstr(SysAllocString(wide.c_str()));
    if (!bstr.Get()) throw CComError(E_OUTOFMEMORY);
    return bstr;
}

// A BSTR's text in the ANSI code page.
std::string AnsiOf(BSTR text) {
    std::string ansi;
    const int length = static_cast<int>(SysStringLen(text));
    // An empty or null BSTR skips the call, which would treat a zero length as an error. A failed
    // conversion also ends as empty text.
    const int n = length ? WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    if (n > 0) {
        ansi.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), n, nullptr, nullptr);
    }
    return ansi;
}

}  // namespace

std::string CComError::Description() const {
    if (!m_info) return {};
    CBstr text;
    if (FAILED(m_info->GetDescription(text.Receive())) || !text.Get()) return {};
    return AnsiOf(text.Get());
}

std::string ComErrorReason(const CComError& error) {
    const std::string description = error.Description();
    // For "A\nB" the reason is "A" and the detail "B". Without a line break, find gives npos and
    // the whole description is the reason.
    const std::string reason = description.substr(0, description.find('\n'));
    return reason.empty() ? "(null)" : reason;
}

std::string ComErrorDetail(const CComError& error) {
    const std::string description = error.Description();
    const size_t lineBreak = description.find('\n');
    return lineBreak == std::string::npos ? std::string() : description.substr(lineBreak + 1);
}

EngineFactory OurJetEngineFactory() {
    return [](IUnknown** object) { return CreateJetEngine(object); };
}

EngineCall::EngineCall(const std::string& source, const std::string& destination)
    : m_source(ToBstr(source)), m_destination(ToBstr(destination)) {}

// Drops the previous engine first, so a failure cannot leave an old one in use. Exceptions from
// the factory become HRESULTs and join the same failure path. E_NOINTERFACE is not thrown here:
// m_engine stays empty, and the next Compact, Repair or EstimateSource throws E_POINTER.
void EngineCall::Create(const EngineFactory& factory) {
    m_engine.Release();
    CComPtr<IUnknown> object;
    HRESULT hr;
    try {
        hr = factory(object.Receive());
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr) && !object) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
        // OleRun puts the object in the running state before its engine interface is requested.
        hr = OleRun(object.Get());
        if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IJetEngine, m_engine.ReceiveVoid());
    }
    if (FAILED(hr)) {
        m_engine.Release();
        if (hr != E_NOINTERFACE) throw CComError(hr);
    }
}

namespace {

// The failure of a call on the engine's interface iid, with the error object it left.
[[noreturn]] void ThrowFailure(IUnknown* engine, HRESULT hr, REFIID iid) {
    CComPtr<IErrorInfo> info;
    CComPtr<ISupportErrorInfo> support;
    if (SUCCEEDED(engine->QueryInterface(IID_ISupportErrorInfo, support.ReceiveVoid())) && support) {
        // The error object belongs to the thread, not to the call, so it is taken only when the
        // engine says this interface sets one; otherwise an older, unrelated description could be
        // attached.
        if (support->InterfaceSupportsErrorInfo(iid) == S_OK && GetErrorInfo(0, info.Receive()) != S_OK) info.Release();
    }
    throw CComError(hr, std::move(info));
}

}  // namespace

void EngineCall::Compact() {
    if (!m_engine) throw CComError(E_POINTER);
    const HRESULT hr = m_engine->CompactDatabase(m_source.Get(), m_destination.Get());
    if (FAILED(hr)) ThrowFailure(m_engine.Get(), hr, IID_IJetEngine);
}

std::optional<EngineCall::Repaired> EngineCall::Repair(const std::string& reportPath) {
    if (!m_engine) throw CComError(E_POINTER);
    CComPtr<IQvRepair> repairer;
    // An engine without this interface yields nullopt, which a caller can tell apart from a repair
    // that failed, since that throws.
    if (FAILED(m_engine->QueryInterface(IID_IQvRepair, repairer.ReceiveVoid())) || !repairer) return std::nullopt;
    const CBstr report = ToBstr(reportPath);
    ULONG tier = 0;
    CBstr summary;
    const HRESULT hr =
        repairer->RepairDatabase(m_source.Get(), m_destination.Get(), report.Get(), &tier, summary.Receive());
    if (FAILED(hr)) ThrowFailure(m_engine.Get(), hr, IID_IQvRepair);
    Repaired repaired;
    // Tier 0 is Sound, 1 is NoLoss, and 2 or above counts as Loss, so an unfamiliar tier is
    // reported as the worst case.
    repaired.tier = tier == 0 ? Repaired::Tier::Sound : tier == 1 ? Repaired::Tier::NoLoss : Repaired::Tier::Loss;
    repaired.summary = AnsiOf(summary.Get());
    return repaired;
}

std::optional<EngineCall::Estimate> EngineCall::EstimateSource() {
    if (!m_engine) throw CComError(E_POINTER);
    CComPtr<IQvCompactionEstimate> estimator;
    if (FAILED(m_engine->QueryInterface(IID_IQvCompactionEstimate, estimator.ReceiveVoid())) || !estimator)
        return std::nullopt;
    ULONGLONG now = 0, compacted = 0;
    const HRESULT hr = estimator->EstimateCompactedSize(m_source.Get(), &now, &compacted);
    if (FAILED(hr)) ThrowFailure(m_engine.Get(), hr, IID_IQvCompactionEstimate);
    return Estimate{now, compacted};
}
