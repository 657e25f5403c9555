// A callable handed to a function that calls it only before it returns: a reference to the
// caller's lambda, never a copy. A std::function copies a lambda that captures more than two
// pointers' worth onto the heap, once per call, which a function called for every row or value
// cannot afford (the workers meet in the allocator).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace jet {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& f)
    noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace jet
