// Expands the export table (ExportTable.inc) once (no include guard: every includer gets its own expansion). Define
// before including:
//   QVTSDK_ON_FORWARD(slot, name, (types), (, type a1, ...), (, a1, ...))  for each forwarder
//   QVTSDK_ON_OWN(slot, name, (types), (, type a1, ...), (, a1, ...))      for each own-logic export with a slot
//   QVTSDK_ON_NOSLOT(name)                                                 for each own-logic export without one
// An undefined one expands to nothing. QVTSDK_LIST((, x, y)) gives ", x, y" for the lists above.
#include "projects/kexora/sdk/include/QVTSdk.h"

#ifndef QVTSDK_FOR_EACH_EXPORT_HELPERS
#define QVTSDK_FOR_EACH_EXPORT_HELPERS
#define QVTSDK_KIND_i int32_t
#define QVTSDK_KIND_f float
#define QVTSDK_KIND_d double
#define QVTSDK_KIND_p void *
#define QVTSDK_KIND_c void const *
#define QVTSDK_KIND_s wchar_t const *
#define QVTSDK_T(k) QVTSDK_KIND_##k

// QVTSDK_EXPAND<n>(slot, name, m, kinds...) applies m(slot, name, (types), (, type a1, ...), (, a1, ...)).
#define QVTSDK_EXPAND0(s, n, m) m(s, n, (), (), ())
#define QVTSDK_EXPAND1(s, n, m, a) m(s, n, (QVTSDK_T(a)), (, QVTSDK_T(a) a1), (, a1))
#define QVTSDK_EXPAND2(s, n, m, a, b) m(s, n, (QVTSDK_T(a), QVTSDK_T(b)), (, QVTSDK_T(a) a1, QVTSDK_T(b) a2), (, a1, a2))
#define QVTSDK_EXPAND3(s, n, m, a, b, c)                                                                               \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c)), (, QVTSDK_T(a) a1, QVTSDK_T(b) a2, QVTSDK_T(c) a3), (, a1, a2, a3))
#define QVTSDK_EXPAND4(s, n, m, a, b, c, d)                                                                            \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d)),                                                      \
		(, QVTSDK_T(a) a1, QVTSDK_T(b) a2, QVTSDK_T(c) a3, QVTSDK_T(d) a4), (, a1, a2, a3, a4))
#define QVTSDK_EXPAND5(s, n, m, a, b, c, d, e)                                                                         \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e)),                                         \
		(, QVTSDK_T(a) a1, QVTSDK_T(b) a2, QVTSDK_T(c) a3, QVTSDK_T(d) a4, QVTSDK_T(e) a5), (, a1, a2, a3, a4, a5))
#define QVTSDK_EXPAND6(s, n, m, a, b, c, d, e, f)                                                                      \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e), QVTSDK_T(f)),                            \
		(, QVTSDK_T(a) a1, QVTSDK_T(b) a2, QVTSDK_T(c) a3, QVTSDK_T(d) a4, QVTSDK_T(e) a5, QVTSDK_T(f) a6),            \
		(, a1, a2, a3, a4, a5, a6))
#define QVTSDK_UNPAREN(...) __VA_ARGS__
#define QVTSDK_LIST(x) QVTSDK_UNPAREN x
#endif

#ifndef QVTSDK_ON_FORWARD
#define QVTSDK_ON_FORWARD(s, n, t, p, a)
#endif
#ifndef QVTSDK_ON_OWN
#define QVTSDK_ON_OWN(s, n, t, p, a)
#endif
#ifndef QVTSDK_ON_NOSLOT
#define QVTSDK_ON_NOSLOT(n)
#endif

#define QVTSDK_FORWARD0(s, n) QVTSDK_EXPAND0(s, n, QVTSDK_ON_FORWARD)
#define QVTSDK_FORWARD1(s, n, ...) QVTSDK_EXPAND1(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_FORWARD2(s, n, ...) QVTSDK_EXPAND2(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_FORWARD3(s, n, ...) QVTSDK_EXPAND3(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_FORWARD4(s, n, ...) QVTSDK_EXPAND4(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_FORWARD5(s, n, ...) QVTSDK_EXPAND5(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_FORWARD6(s, n, ...) QVTSDK_EXPAND6(s, n, QVTSDK_ON_FORWARD, __VA_ARGS__)
#define QVTSDK_OWN1(s, n, ...) QVTSDK_EXPAND1(s, n, QVTSDK_ON_OWN, __VA_ARGS__)
#define QVTSDK_OWN2(s, n, ...) QVTSDK_EXPAND2(s, n, QVTSDK_ON_OWN, __VA_ARGS__)
#define QVTSDK_NOSLOT(n) QVTSDK_ON_NOSLOT(n)

#include "projects/kexora/sdk/source/ExportTable.inc"

#undef QVTSDK_FORWARD0
#undef QVTSDK_FORWARD1
#undef QVTSDK_FORWARD2
#undef QVTSDK_FORWARD3
#undef QVTSDK_FORWARD4
#undef QVTSDK_FORWARD5
#undef QVTSDK_FORWARD6
#undef QVTSDK_OWN1
#undef QVTSDK_OWN2
#undef QVTSDK_NOSLOT
#undef QVTSDK_ON_FORWARD
#undef QVTSDK_ON_OWN
#undef QVTSDK_ON_NOSLOT
