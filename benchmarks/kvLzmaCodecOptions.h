// The LZMA options of the core's string codec, for benchmarks that measure it against bare liblzma calls.
#pragma once

#include <lzma.h>

// Raw LZMA1 as kvCompressString sets it up: an 8 MiB dictionary, lc 3, lp 0, pb 2, normal mode,
// 64 fast bytes; used after the x86 branch filter.
inline lzma_options_lzma kvCodecLzmaOptions()
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 8u << 20;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.mode = LZMA_MODE_NORMAL;
    options.nice_len = 64;
    options.mf = LZMA_MF_BT4;
    options.depth = 0;
    options.ext_flags = 0;
    return options;
}
