#pragma once
// One owner per kind of system resource: a kernel handle, a BSTR, a COM interface pointer.
// Each gives its resource back when it goes, and can be moved but not copied (CComPtr copies
// by AddRef), so no code path forgets a CloseHandle, SysFreeString or Release.

#include <windows.h>
#include <oleauto.h>

#include <utility>

// A kernel handle; INVALID_HANDLE_VALUE and null both mean none (CreateFile gives the one,
// most other calls the other).
class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() { Close(); }
    CHandle(CHandle&& other) noexcept : m_handle(other.Detach()) {}
    CHandle& operator=(CHandle&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        Close();
        m_handle = handle;
    }
    HANDLE Detach() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    void Close() {
        if (IsValid()) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A BSTR, freed with SysFreeString.
class CBstr {
public:
    CBstr() = default;
    explicit CBstr(BSTR text) : m_text(text) {}
    ~CBstr() { SysFreeString(m_text); }
    CBstr(CBstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    CBstr& operator=(CBstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(m_text);
            m_text = std::exchange(other.m_text, nullptr);
        }
        return *this;
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;

    BSTR Get() const { return m_text; }
    // For a call that fills in a new BSTR; what was held is freed first.
    BSTR* Receive() {
        SysFreeString(std::exchange(m_text, nullptr));
        return &m_text;
    }

private:
    BSTR m_text = nullptr;
};

// A COM interface pointer holding one reference.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    // Takes over the caller's reference.
    static CComPtr Adopt(T* object) {
        CComPtr owner;
        owner.m_object = object;
        return owner;
    }
    ~CComPtr() { Release(); }
    CComPtr(const CComPtr& other) : m_object(other.m_object) {
        if (m_object) m_object->AddRef();
    }
    CComPtr& operator=(const CComPtr& other) {
        if (other.m_object) other.m_object->AddRef();
        Release();
        m_object = other.m_object;
        return *this;
    }
    CComPtr(CComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != &other) {
            Release();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For a call that fills in a new reference (QueryInterface, a factory); what was held goes first.
    T** Receive() {
        Release();
        return &m_object;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    void Release() {
        if (m_object) std::exchange(m_object, nullptr)->Release();
    }

private:
    T* m_object = nullptr;
};
