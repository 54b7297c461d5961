// The once-only guard of the runtime library's process-wide objects.
//
// A process-wide pointer starts null. The first caller claims it by compare-and-swap
// against a marker value that means "under construction", builds the object and publishes
// it with release ordering; callers that lose the race yield (sleep 0) until the pointer
// is published and then read it with acquire ordering, so they see the object whole.
// A constructor that throws resets the marker to null before the exception goes on, so the
// next caller builds again instead of spinning for ever. A maker that answers null (or a
// value the caller does not want to keep) leaves the pointer null: built again next time.
//
//   static cor::Once<KProductConfigsReader> reader;        // constant-initialised
//   KProductConfigsReader& r = reader.get([] { return new KProductConfigsReader(...); });
//
// The object is deleted when the Once goes, at process exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace cor {

template <class T>
class Once {
public:
    constexpr Once() noexcept = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once()
    {
        T* p = slot_.load(std::memory_order_acquire);
        if (p && p != marker())
            delete p;
    }

    // The object, built by `make()` (answering a new T*) on first use. Null when `make`
    // answered null.
    template <class Make>
    T* get(Make&& make)
    {
        return getIf(static_cast<Make&&>(make), [](const T&) { return true; });
    }

    // As get(), but the built object is published only when keep(object) is true;
    // otherwise it is handed to the caller in `unkept` (owned by the caller) and the
    // pointer stays null, so the next call builds again. Answers the published object or
    // null.
    template <class Make, class Keep>
    T* getIf(Make&& make, Keep&& keep, T** unkept = nullptr)
    {
        T* p = slot_.load(std::memory_order_acquire);
        for (;;) {
            if (p && p != marker())
                return p;
            if (!p) {
                T* expected = nullptr;
                if (slot_.compare_exchange_strong(expected, marker(), std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                    T* built = nullptr;
                    try {
                        built = make();
                    } catch (...) {
                        slot_.store(nullptr, std::memory_order_release);
                        throw;
                    }
                    if (built && keep(*built)) {
                        slot_.store(built, std::memory_order_release);
                        return built;
                    }
                    slot_.store(nullptr, std::memory_order_release);
                    if (unkept)
                        *unkept = built;
                    else
                        delete built;
                    return nullptr;
                }
                p = expected;
                continue;
            }
            std::this_thread::yield();
            p = slot_.load(std::memory_order_acquire);
        }
    }

    // The published object or null, without building.
    T* peek() const
    {
        T* p = slot_.load(std::memory_order_acquire);
        return p == marker() ? nullptr : p;
    }

private:
    static T* marker() noexcept { return reinterpret_cast<T*>(std::uintptr_t(1)); }
    std::atomic<T*> slot_{nullptr};
};

// A value built once and kept only when non-empty (T has isEmpty()): the cached strings
// of the directory and product families. An empty result is answered and built again on
// the next call.
template <class T, class Make>
T onceNonEmpty(Once<T>& once, Make&& make)
{
    T* unkept = nullptr;
    T* kept = once.getIf([&] { return new T(make()); }, [](const T& v) { return !v.isEmpty(); },
                         &unkept);
    if (kept)
        return *kept;
    T result = unkept ? *unkept : T();
    delete unkept;
    return result;
}

// A value built once and kept whatever it is.
template <class T, class Make>
T onceValue(Once<T>& once, Make&& make)
{
    return *once.get([&] { return new T(make()); });
}

} // namespace cor
