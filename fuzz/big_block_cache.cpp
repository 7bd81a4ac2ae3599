// Global operator new and delete for the round-trip targets: large blocks
// are kept when freed and handed out again for a request of the same size,
// rounded up to ROUND. The method-10 encoder takes a table of up to 4 MB,
// sized by its input, for every member; fresh from the sanitizer's
// allocator that is fresh pages every time, and their faults held the round
// trip to a few hundred inputs a second. A kept block is still one the
// sanitizer allocated, with its red zones behind the rounded size; what
// goes unseen is an overrun into the rounding (the encoders' tables are
// vectors, bounds-checked in these builds) and a use after free of a kept
// block (the encoders keep no pointer past their call).
#include <stdlib.h>

#include <new>

namespace {

constexpr size_t BIG = 128 << 10; // the sanitizer maps anything larger afresh
constexpr size_t ROUND = 256 << 10;
constexpr int KEPT = 32;

struct kept_block {
    void *p = nullptr;
    size_t size = 0;
    bool in_use = false;
};
kept_block kept[KEPT];

void *take(size_t n)
{
    if (n >= BIG)
        n = (n + ROUND - 1) / ROUND * ROUND;
    if (n >= BIG) {
        for (kept_block &k : kept)
            if (k.p != nullptr && !k.in_use && k.size == n) {
                k.in_use = true;
                return k.p;
            }
    }
    void *p = malloc(n ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    if (n >= BIG) {
        for (kept_block &k : kept)
            if (k.p == nullptr) {
                k = {p, n, true};
                return p;
            }
    }
    return p;
}

void give(void *p)
{
    if (p == nullptr)
        return;
    for (kept_block &k : kept)
        if (k.p == p) {
            k.in_use = false;
            return;
        }
    free(p);
}

} // namespace

void *operator new(size_t n) { return take(n); }
void *operator new[](size_t n) { return take(n); }
void operator delete(void *p) noexcept { give(p); }
void operator delete[](void *p) noexcept { give(p); }
void operator delete(void *p, size_t) noexcept { give(p); }
void operator delete[](void *p, size_t) noexcept { give(p); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    try {
        return take(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p, const std::nothrow_t &) noexcept { give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { give(p); }
