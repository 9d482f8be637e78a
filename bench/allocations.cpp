/*
 * Replaces the global new and delete operators so that allocations made through new are counted.
 * The throwing forms go straight to one of two helpers, plain or aligned, which raise the thread's
 * counter and take the memory from the C heap; the nothrow forms wrap the same helpers.
 * Deallocation leaves the counter alone, so it is a running total, not the number of live blocks.
 */
#include "bench/allocations.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that counting costs no atomic operation on the path being measured.
thread_local std::uint64_t t_allocations { 0 };

void* allocate(std::size_t size)
{
    // Raised before the attempt, so a failed allocation counts too.
    ++t_allocations;
    // malloc(0) may return null, which would look like exhaustion here; asking for one byte keeps
    // a zero-sized new valid.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++t_allocations;
    auto align = static_cast<std::size_t>(alignment);
    // posix_memalign rejects alignments smaller than a pointer: where pointers take 8 bytes, a
    // request for 4 becomes 8.
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, align, size ? size : 1) != 0)
        throw std::bad_alloc();
    return block;
}

}

namespace bench {

// Covers the calling thread only and is never reset: to measure a stretch of code, subtract two
// readings taken on the same thread.
std::uint64_t allocationCount()
{
    return t_allocations;
}

}

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must be caught here, since one leaving a noexcept function ends the program.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    // Blocks from malloc and posix_memalign both go back through free, which ignores null, so the
    // delete forms share this body.
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

// Size and alignment go unused because free needs only the pointer.
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
