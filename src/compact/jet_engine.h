#pragma once
// Our Jet engine as an in-process COM object of the JRO JetEngine shape, so the compaction
// step talks to it exactly as to the platform's component: IJetEngine::CompactDatabase with
// two connection strings, failures as HRESULTs with an error object (ISupportErrorInfo)
// carrying our Chinese description. No registry entry: CreateJetEngine makes the object.

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

namespace jet {
class Error;
enum class ErrorCode : std::uint32_t;
}  // namespace jet

// {9F63D980-FF25-11D1-BB6F-00C04FAE22DA}
inline constexpr IID IID_IJetEngine = {0x9F63D980, 0xFF25, 0x11D1, {0xBB, 0x6F, 0x00, 0xC0, 0x4F, 0xAE, 0x22, 0xDA}};
// {DE88C160-FF2C-11D1-BB6F-00C04FAE22DA}: the class our object stands for.
inline constexpr CLSID CLSID_JetEngine = {0xDE88C160, 0xFF2C, 0x11D1, {0xBB, 0x6F, 0x00, 0xC0, 0x4F, 0xAE, 0x22, 0xDA}};

// Dual interface; CompactDatabase is the first method after IDispatch's seven. The
// component's further methods are never called and not declared.
struct IJetEngine : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE CompactDatabase(BSTR source, BSTR destination) = 0;
};

// Ours beside the component's: what a compaction of a database would save, estimated by a
// read of it, so a database with little to reclaim need not be stopped for nor backed up.
// {8C1E4F52-3B7A-4D6E-9A21-5F0C7B3E9D48}
inline constexpr IID IID_IQvCompactionEstimate = {
    0x8C1E4F52, 0x3B7A, 0x4D6E, {0x9A, 0x21, 0x5F, 0x0C, 0x7B, 0x3E, 0x9D, 0x48}};
struct IQvCompactionEstimate : public IUnknown {
    // source is a connection string as for CompactDatabase; the sizes are in bytes.
    virtual HRESULT STDMETHODCALLTYPE EstimateCompactedSize(BSTR source, ULONGLONG* sizeNow,
                                                            ULONGLONG* sizeCompacted) = 0;
};

// Ours too: a repair of a damaged database into a new file, with an account of what it mended
// and lost (the engine's RepairDatabase).
// {D3B5A0E7-6C21-4F8B-8E3A-1B9F2C7D4E60}
inline constexpr IID IID_IQvRepair = {0xD3B5A0E7, 0x6C21, 0x4F8B, {0x8E, 0x3A, 0x1B, 0x9F, 0x2C, 0x7D, 0x4E, 0x60}};
struct IQvRepair : public IUnknown {
    // Writes the repaired copy of source to destination (connection strings as for
    // CompactDatabase) and the repair's report to reportPath (UTF-8 text with a byte-order
    // mark). *tier: 0 nothing to repair, 1 mended without losing anything, 2 with losses;
    // *summary: a few lines of Chinese saying what it did and lost.
    virtual HRESULT STDMETHODCALLTYPE RepairDatabase(BSTR source, BSTR destination, BSTR reportPath, ULONG* tier,
                                                     BSTR* summary) = 0;
};

// A new engine object with one reference, as IUnknown. E_POINTER for a null argument,
// E_OUTOFMEMORY when it cannot be allocated.
HRESULT CreateJetEngine(IUnknown** object);

// The engine's own message of a failure in UTF-16. It leads with the kind's text (GBK
// literals, i.e. the ANSI code page) and may go on with table or column names (UTF-8) or paths
// (ANSI): the rest is read as UTF-8 when it is valid UTF-8, else in the ANSI code page.
std::wstring JetErrorDescription(const jet::Error& error);

// What the error object of a failed CompactDatabase says: a short Chinese reason that names
// the cause, for the database's row; then, after a line break, the engine's technical detail
// (pages, offsets, in English), for the run record and the details box.
std::wstring EngineFailureDescription(const jet::Error& error);
// The short reason for each of the engine's failure codes.
const char* EngineFailureReason(jet::ErrorCode code);
