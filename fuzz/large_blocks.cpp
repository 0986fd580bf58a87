// Large blocks kept from one input to the next, for the targets whose
// passes take several MiB of memory for every input (fuzz_index,
// fuzz_html).
//
// Under AddressSanitizer every block of more than 128 KiB is mapped anew
// by malloc and unmapped by free, and its shadow memory is written and
// given back to the system each time: with the batches, readers and
// windows of the program's passes, page faults took most of a run's time
// (about 300 inputs a second). These targets are linked with
//
//   -Wl,--wrap=malloc,--wrap=free,--wrap=calloc,--wrap=realloc
//   and the same for the aligned nothrow new and its delete
//
// so that the program's own calls come here. A freed block of
// KEPT_MIN_SIZE bytes or more is kept, poisoned, and handed out again to
// the next request of the same size and kind, unpoisoned; every other
// block goes to the sanitizer's allocator as before. So a use after free
// of a kept block is still reported (as a use of poisoned memory), an
// overrun still meets the block's redzone, a block freed by the wrong
// kind of call still reaches the sanitizer, and a block the program
// leaks is still found: blocks in use are recorded only as masked
// addresses, which the leak checker does not take for pointers.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void __real_free(void* p);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __real__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t align,
                                                 const std::nothrow_t& tag);
void __real__ZdlPvSt11align_val_t(void* p, std::align_val_t align);
}

namespace {

enum { KEPT_MIN_SIZE = 1 << 16, BLOCK_SLOTS = 256 };
enum Kind { KIND_MALLOC, KIND_ALIGNED_NEW };
const uintptr_t ADDRESS_MASK = 0x5A5A5A5A5A5A5A5Aull;

struct Block {
    uintptr_t masked;  // the address, masked; 0 for an empty slot
    void* kept;        // the address while the block is kept, else NULL
    size_t size;
    size_t align;
    Kind kind;
};

struct BlockTable {
    std::mutex lock;
    Block slots[BLOCK_SLOTS];
};

BlockTable& blocks()
{
    static BlockTable table;  // the harness's, for the whole process
    return table;
}

// A kept block for the request, unpoisoned and marked in use, or NULL.
void* take_kept(size_t size, size_t align, Kind kind)
{
    BlockTable& table = blocks();
    std::lock_guard<std::mutex> guard(table.lock);
    for (Block& block : table.slots) {
        if (block.kept != NULL && block.size == size && block.align == align && block.kind == kind) {
            void* p = block.kept;
            block.kept = NULL;
            ASAN_UNPOISON_MEMORY_REGION(p, size);
            return p;
        }
    }
    return NULL;
}

// Records a new block in use; when the table is full it is not kept.
void note_block(void* p, size_t size, size_t align, Kind kind)
{
    BlockTable& table = blocks();
    std::lock_guard<std::mutex> guard(table.lock);
    for (Block& block : table.slots) {
        if (block.masked == 0) {
            block = Block{(uintptr_t)p ^ ADDRESS_MASK, NULL, size, align, kind};
            return;
        }
    }
}

// The slot of a block in use at p, or NULL.
Block* find_in_use(BlockTable& table, void* p)
{
    uintptr_t masked = (uintptr_t)p ^ ADDRESS_MASK;
    for (Block& block : table.slots)
        if (block.masked == masked && block.kept == NULL)
            return &block;
    return NULL;
}

// Keeps p when it is a recorded block freed by its own kind of call; true
// then. A recorded block freed by the other kind is forgotten, and false
// sends it to the sanitizer, which reports the mismatch; a kept block
// freed again is a double free, which ends the run.
bool keep_block(void* p, Kind kind)
{
    if (p == NULL || __sanitizer_get_allocated_size(p) < KEPT_MIN_SIZE)
        return false;
    BlockTable& table = blocks();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const Block& block : table.slots) {
        if (block.kept == p) {
            fprintf(stderr, "==large_blocks: double free of the block at %p\n", p);
            abort();
        }
    }
    Block* block = find_in_use(table, p);
    if (block == NULL)
        return false;
    if (block->kind != kind) {
        block->masked = 0;
        return false;
    }
    ASAN_POISON_MEMORY_REGION(p, block->size);
    block->kept = p;
    return true;
}

// The size of a recorded block in use at p, or 0.
size_t in_use_size(void* p)
{
    if (p == NULL || __sanitizer_get_allocated_size(p) < KEPT_MIN_SIZE)
        return 0;
    BlockTable& table = blocks();
    std::lock_guard<std::mutex> guard(table.lock);
    Block* block = find_in_use(table, p);
    return block != NULL && block->kind == KIND_MALLOC ? block->size : 0;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (size < KEPT_MIN_SIZE)
        return __real_malloc(size);
    void* p = take_kept(size, 0, KIND_MALLOC);
    if (p == NULL) {
        p = __real_malloc(size);
        if (p != NULL)
            note_block(p, size, 0, KIND_MALLOC);
    }
    return p;
}

extern "C" void __wrap_free(void* p)
{
    if (!keep_block(p, KIND_MALLOC))
        __real_free(p);
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return NULL;
    if (count * size < KEPT_MIN_SIZE)
        return __real_calloc(count, size);
    void* p = __wrap_malloc(count * size);
    if (p != NULL)
        memset(p, 0, count * size);
    return p;
}

extern "C" void* __wrap_realloc(void* p, size_t size)
{
    size_t old_size = in_use_size(p);
    if (old_size == 0 && size < KEPT_MIN_SIZE)
        return __real_realloc(p, size);
    // A recorded block, or a new size that would be one: moved by hand.
    if (old_size == 0 && p != NULL)
        old_size = __sanitizer_get_allocated_size(p);
    void* moved = __wrap_malloc(size);
    if (moved == NULL)
        return NULL;
    if (p != NULL)
        memcpy(moved, p, old_size < size ? old_size : size);
    __wrap_free(p);
    return moved;
}

extern "C" void* __wrap__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t align,
                                                             const std::nothrow_t& tag)
{
    if (size < KEPT_MIN_SIZE)
        return __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, align, tag);
    void* p = take_kept(size, (size_t)align, KIND_ALIGNED_NEW);
    if (p == NULL) {
        p = __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, align, tag);
        if (p != NULL)
            note_block(p, size, (size_t)align, KIND_ALIGNED_NEW);
    }
    return p;
}

extern "C" void __wrap__ZdlPvSt11align_val_t(void* p, std::align_val_t align)
{
    if (!keep_block(p, KIND_ALIGNED_NEW))
        __real__ZdlPvSt11align_val_t(p, align);
}
