#pragma once

// Small COM helpers for the WebView2 interfaces, which mingw-w64 has no WRL Callback<> for:
// a handler object made from a function, and the environment options the engine is created with.

#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "WebView2.h"

namespace kestrova::platform::win32 {

using Microsoft::WRL::ComPtr;

// IUnknown for one interface: a reference count, deleted with its last reference.
template <class Interface, const IID& iid>
class ComObject : public Interface {
   public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override
    {
        if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

   private:
    std::atomic<ULONG> references_{1};
};

template <class Interface, const IID& iid, class... Args>
class Handler final : public ComObject<Interface, iid> {
   public:
    explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    std::function<HRESULT(Args...)> function_;
};

template <class Method>
struct InvokeSignature;
template <class Interface, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    template <const IID& iid>
    using Handler = win32::Handler<Interface, iid, Args...>;
};

// A handler for a WebView2 callback interface that calls `function` with Invoke's arguments.
template <class Interface, const IID& iid, class Function>
ComPtr<Interface> make_handler(Function function)
{
    using Made = typename InvokeSignature<decltype(&Interface::Invoke)>::template Handler<iid>;
    ComPtr<Interface> handler;
    handler.Attach(new Made(std::move(function)));
    return handler;
}

// Registers `handler` for one of the engine's events through `add`. Handlers stay registered for
// the view's life; closing the controller releases them.
template <class Add, class Handler>
void listen(Add add, const Handler& handler)
{
    EventRegistrationToken token{};
    (void)add(handler.Get(), &token);
}

// A COM string the caller frees with CoTaskMemFree.
inline HRESULT copy_to_com(const std::wstring& text, LPWSTR* out)
{
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

// The options the engine environment is created with: the engine's start arguments and the
// runtime version this program was built against; everything else at the engine's default.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
   public:
    EnvironmentOptions(std::wstring arguments, std::wstring target_version)
        : arguments_(std::move(arguments)), target_version_(std::move(target_version))
    {
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
    {
        return copy_to_com(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override
    {
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_to_com(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override
    {
        language_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return copy_to_com(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override
    {
        target_version_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override
    {
        single_sign_on_ = allow;
        return S_OK;
    }

   private:
    std::wstring arguments_;
    std::wstring target_version_;
    std::wstring language_;
    BOOL single_sign_on_ = FALSE;
};

}  // namespace kestrova::platform::win32
