#pragma once
// Central build assumptions: this is Windows x64 code and nothing else.
#include <cstdint>
#include <cstddef>

static_assert(sizeof(wchar_t) == 2, "the framework is Windows code: wchar_t must be UTF-16");
static_assert(sizeof(void *) == 8, "the framework is built for x64 only");

// The framework's signed 64-bit size and position type.
using mint = std::int64_t;
using umint = std::uint64_t;
