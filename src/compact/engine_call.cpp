#include "compact/engine_call.h"

#include <oleauto.h>
#include <ole2.h>

#include <new>

namespace {

// Converts an ANSI text to a new BSTR, terminating zero included.
BSTR ToBstr(const std::string& text) {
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
    BSTR bstr = SysAllocString(wide.c_str());
    if (!bstr) throw CComError(E_OUTOFMEMORY);
    return bstr;
}

}  // namespace

CComError::CComError(const CComError& other) noexcept : m_code(other.m_code), m_info(other.m_info) {
    if (m_info) m_info->AddRef();
}

CComError& CComError::operator=(const CComError& other) noexcept {
    if (other.m_info) other.m_info->AddRef();
    if (m_info) m_info->Release();
    m_code = other.m_code;
    m_info = other.m_info;
    return *this;
}

CComError::~CComError() {
    if (m_info) m_info->Release();
}

std::string CComError::Description() const {
    if (!m_info) return {};
    BSTR text = nullptr;
    if (FAILED(m_info->GetDescription(&text)) || !text) return {};
    std::string ansi;
    const int length = static_cast<int>(SysStringLen(text));
    const int n = length ? WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    if (n > 0) {
        try {
            ansi.resize(static_cast<size_t>(n));
        } catch (...) {
            SysFreeString(text);
            throw;
        }
        WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), n, nullptr, nullptr);
    }
    SysFreeString(text);
    return ansi;
}

std::string ComErrorReason(const CComError& error) {
    std::string description = error.Description();
    return description.empty() ? "(null)" : description;
}

EngineFactory OurJetEngineFactory() {
    return [](IUnknown** object) { return CreateJetEngine(object); };
}

EngineCall::EngineCall(const std::string& source, const std::string& destination) {
    m_source = ToBstr(source);
    try {
        m_destination = ToBstr(destination);
    } catch (...) {
        SysFreeString(m_source);
        throw;
    }
}

EngineCall::~EngineCall() {
    if (m_engine) m_engine->Release();
    SysFreeString(m_destination);
    SysFreeString(m_source);
}

void EngineCall::Create(const EngineFactory& factory) {
    if (m_engine) {
        m_engine->Release();
        m_engine = nullptr;
    }
    IUnknown* object = nullptr;
    HRESULT hr;
    try {
        hr = factory(&object);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr) && !object) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
        hr = OleRun(object);
        if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IJetEngine, reinterpret_cast<void**>(&m_engine));
        object->Release();
    }
    if (FAILED(hr)) {
        if (m_engine) m_engine->Release();
        m_engine = nullptr;
        if (hr != E_NOINTERFACE) throw CComError(hr);
    }
}

void EngineCall::Compact() {
    if (!m_engine) throw CComError(E_POINTER);
    const HRESULT hr = m_engine->CompactDatabase(m_source, m_destination);
    if (SUCCEEDED(hr)) return;

    IErrorInfo* info = nullptr;
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(m_engine->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support) {
        const HRESULT answer = support->InterfaceSupportsErrorInfo(IID_IJetEngine);
        support->Release();
        if (answer == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
    }
    throw CComError(hr, info);
}
