// A platform allocator record for tests: it forwards to the record that was
// current when it was installed, counts its calls and the blocks it has out,
// and from a chosen call on fails every allocation, as an exhausted heap
// would. Installed for the life of a FailingAllocator object.
#pragma once

#include <cstddef>

#include "platform/system.h"

class FailingAllocator {
  public:
    // Fails the failFrom-th allocation from now on and every later one;
    // 0 fails none.
    explicit FailingAllocator(int failFrom = 0) {
        next_ = g_sysAllocator;
        calls_ = 0;
        live_ = 0;
        failFrom_ = failFrom;
        SysSetAllocator(SysAllocator{Alloc, AllocZero, Free});
    }
    ~FailingAllocator() { SysSetAllocator(next_); }
    FailingAllocator(const FailingAllocator&) = delete;
    FailingAllocator& operator=(const FailingAllocator&) = delete;

    // Allocations asked for, failed ones included.
    int Calls() const { return calls_; }
    // Blocks handed out and not given back yet.
    int Live() const { return live_; }
    // True once an allocation was refused.
    bool Failed() const { return failFrom_ > 0 && calls_ >= failFrom_; }

  private:
    static void* Alloc(size_t size, const char* module, int line) {
        if (Refuse()) return nullptr;
        void* p = next_.alloc(size, module, line);
        if (p) ++live_;
        return p;
    }
    static void* AllocZero(size_t size, const char* module, int line) {
        if (Refuse()) return nullptr;
        void* p = next_.allocZero(size, module, line);
        if (p) ++live_;
        return p;
    }
    // Blocks may outlive the object: they still go back through the record
    // they came from.
    static void Free(void* p) {
        if (p) --live_;
        next_.free(p);
    }
    static bool Refuse() {
        ++calls_;
        return failFrom_ > 0 && calls_ >= failFrom_;
    }

    static inline SysAllocator next_{};
    static inline int calls_ = 0;
    static inline int live_ = 0;
    static inline int failFrom_ = 0;
};
