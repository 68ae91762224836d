/*
 * Converts UTF-16 to UTF-8 in two passes that must agree: one measures the text and rejects lone
 * surrogates, the other writes into a buffer of that size without checking bounds. Both take eight
 * ASCII units at a time where they can, else one character. A separate helper shares out numbered
 * jobs among threads.
 */
#include "shell/gtk/web_process/utf16.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace vantrel::utf16 {

namespace {

bool high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Eight units from `p` are all ASCII.
bool ascii8(const char16_t* p, __m128i& v) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A unit is ASCII when no bit above its lowest seven is set: 0x0041 leaves zero here, 0x00E9
    // leaves 0x0080.
    const __m128i over = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

std::optional<std::size_t> utf8_size(std::u16string_view text) {
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    std::size_t n = 0;
    while (p < end) {
        __m128i v;
        if (end - p >= 8 && ascii8(p, v)) {
            n += 8;
            p += 8;
            continue;
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (high(c) && p < end && low(*p)) {
            // A high surrogate in last place fails `p < end`, so nothing past the text is read and
            // it counts as lone.
            n += 4;
            ++p;
        } else if (high(c) || low(c)) {
            return std::nullopt;
        } else {
            n += 3;
        }
    }
    return n;
}

char* to_utf8(std::u16string_view text, char* out) {
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p < end) {
        __m128i v;
        if (end - p >= 8 && ascii8(p, v)) {
            // Stores only the low eight bytes, so the write stays within the measured size.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
            out += 8;
            p += 8;
            continue;
        }
        std::uint32_t c = *p++;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (high(static_cast<char16_t>(c)) && p < end && low(*p)) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00u);
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (high(static_cast<char16_t>(c)) || low(static_cast<char16_t>(c))) c = 0xFFFD;
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void on_cores(std::size_t count, unsigned cores, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        // Threads draw the next free index, so long jobs don't hold up the rest and no index runs
        // twice.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    // The calling thread works too: 3 jobs on 8 cores start 2 helpers, and zero jobs start none
    // without wrapping below zero.
    const std::size_t helpers = std::min<std::size_t>(cores, count) - (count > 0 && cores > 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(run);
    run();
    // The helpers use `next` and `work` by reference, so they must end before this returns.
    for (auto& t : threads) t.join();
}

}  // namespace vantrel::utf16
