// Packed-integer row kernels for the hottest leaves. Each processes a
// prefix of a row and returns how many pixels it did; the scalar leaf does
// the rest. Results are bit-identical to the scalar leaf.
#pragma once

#include "memimg/blit_local.h"

namespace blit {

template <class L>
struct RowKernel {
    static inline int Run(typename L::D*, const typename L::S*, int, const Ctx&) { return 0; }
};

}  // namespace blit
