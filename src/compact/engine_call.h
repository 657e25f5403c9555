#pragma once
// What the compaction step does with the Jet engine for one database: enter COM once per
// run, create an engine object, have it write the compacted copy, and turn any failure into
// a CComError carrying the engine's code and, where it gave one, its error object.
//
//   ComApartment com;                       // once per run, on the worker thread
//   try {
//       EngineCall call(SourceConnectionString(path),
//                       DestinationConnectionString(folder, name, suffix));
//       call.Create(factory);
//       call.Compact();
//       ...                                 // the copy is there; replace the database
//   } catch (const CComError& e) {
//       ... ComErrorReason(e) ...           // everything of the call is released by now
//   }

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compact/connection_string.h"
#include "compact/jet_engine.h"
#include "win/owners.h"

// The exception of every engine failure. Copies share the error object.
class CComError {
public:
    explicit CComError(HRESULT code, CComPtr<IErrorInfo> info = {}) noexcept : m_code(code), m_info(std::move(info)) {}

    HRESULT Error() const { return m_code; }
    IErrorInfo* ErrorInfo() const { return m_info.Get(); }  // not AddRef'd; may be null
    // The error object's text in the ANSI code page, fetched now; empty when there is no
    // object or it gives no text.
    std::string Description() const;

private:
    HRESULT m_code;
    CComPtr<IErrorInfo> m_info;
};

// The reason a database's row shows: the description's first line, or "(null)" without one.
std::string ComErrorReason(const CComError& error);
// What the description says after its first line (the technical detail); empty when nothing.
std::string ComErrorDetail(const CComError& error);

// The calling thread in a single-threaded apartment for the object's lifetime. A failed
// entry is not reported (a later engine call fails instead) and is not left again.
class ComApartment {
public:
    ComApartment() : m_entered(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComApartment() {
        if (m_entered) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_entered;
};

// Stands where CoCreateInstance(CLSID_JetEngine, nullptr, CLSCTX_ALL, IID_IUnknown, ...)
// would: gives a new object's IUnknown with one reference, or a failure code.
using EngineFactory = std::function<HRESULT(IUnknown** object)>;

// Creates our own engine object.
EngineFactory OurJetEngineFactory();

// One database's compaction through an engine object. Owns the two wide strings and the
// engine reference, released in the order engine, destination, source when it goes away.
class EngineCall {
public:
    // Converts both strings (source first) from the ANSI code page; throws CComError with
    // E_OUTOFMEMORY, or the system's conversion error as an HRESULT.
    EngineCall(const std::string& source, const std::string& destination);
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

    // Creates the engine object. A creation failure other than E_NOINTERFACE throws
    // CComError with its code and no error object; an object without IJetEngine leaves the
    // reference empty, so that Compact fails.
    void Create(const EngineFactory& factory);
    // Has the engine write the compacted copy. Throws CComError: E_POINTER without an
    // engine, else the engine's code with its error object when it offers one for IJetEngine.
    void Compact();
    // The source's size now and as compacted, by the engine's estimate; nothing from an engine
    // that cannot estimate. Throws CComError as Compact does when the estimate fails.
    struct Estimate {
        uint64_t sizeNow = 0, sizeCompacted = 0;
    };
    std::optional<Estimate> EstimateSource();
    // Has the engine write a repaired copy to the destination and its report to reportPath;
    // nothing from an engine that cannot repair. Throws CComError as Compact does.
    struct Repaired {
        enum class Tier { Sound, NoLoss, Loss } tier = Tier::Sound;
        std::string summary;  // a few lines of Chinese, in the ANSI code page
    };
    std::optional<Repaired> Repair(const std::string& reportPath);

private:
    // Declared so that they go in the order engine, destination, source.
    CBstr m_source;
    CBstr m_destination;
    CComPtr<IJetEngine> m_engine;
};
