/*
 * Each QVTSDK_EXPAND<n> macro takes a slot, a name, a target macro and n kind letters, and calls
 * the target with three parenthesised lists: the types, the typed parameters and the argument
 * names. The last two start with a comma so they can follow the handle parameter directly, and
 * they are empty for zero arguments.
 */
#pragma once
// Turns the lines of ExportTable.inc into C++: the argument kinds become types, and one macro per argument count
// spells out a parameter list (ForEachExport.h applies them).
#include <cstdint>

#define QVTSDK_KIND_i std::int32_t
#define QVTSDK_KIND_p void *
#define QVTSDK_KIND_f float
#define QVTSDK_KIND_d double
// Pastes the kind letter onto QVTSDK_KIND_, so for example QVTSDK_T(d) becomes double.
#define QVTSDK_T(k) QVTSDK_KIND_##k

#define QVTSDK_EXPAND0(s, n, m) m(s, n, (), (), ())
#define QVTSDK_EXPAND1(s, n, m, a) m(s, n, (QVTSDK_T(a)), (, QVTSDK_T(a) _A1), (, _A1))
// For example QVTSDK_EXPAND2(3, Name, m, i, p) becomes m(3, Name, (std::int32_t, void *), (,
// std::int32_t _A1, void * _A2), (, _A1, _A2)).
#define QVTSDK_EXPAND2(s, n, m, a, b) m(s, n, (QVTSDK_T(a), QVTSDK_T(b)), (, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2), (, _A1, _A2))
#define QVTSDK_EXPAND3(s, n, m, a, b, c)                                                                               \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c)), (, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3), (, _A1, _A2, _A3))
#define QVTSDK_EXPAND4(s, n, m, a, b, c, d)                                                                            \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d)),                                                      \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4), (, _A1, _A2, _A3, _A4))
#define QVTSDK_EXPAND5(s, n, m, a, b, c, d, e)                                                                         \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e)),                                         \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4, QVTSDK_T(e) _A5),                       \
		(, _A1, _A2, _A3, _A4, _A5))
#define QVTSDK_EXPAND6(s, n, m, a, b, c, d, e, f)                                                                      \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e), QVTSDK_T(f)),                            \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4, QVTSDK_T(e) _A5, QVTSDK_T(f) _A6),      \
		(, _A1, _A2, _A3, _A4, _A5, _A6))

// Removes the parentheses around a list.
#define QVTSDK_UNPAREN(...) __VA_ARGS__
// A parenthesised list becomes the arguments of QVTSDK_UNPAREN and comes out bare: (, _A1) gives
// ", _A1" and () gives nothing.
#define QVTSDK_LIST(x) QVTSDK_UNPAREN x
