// Expands the export table of QVTSdk.h once (no include guard: every includer gets its own expansion). Define
// before including:
//   QVTSDK_ON_FORWARD(slot, name, (types), (, type _A1, ...), (, _A1, ...))  for each forwarder
//   QVTSDK_ON_OWN(slot, name, (types), (, type _A1, ...), (, _A1, ...))      for each own-logic export with a slot
//   QVTSDK_ON_NOSLOT(name)                                                   for each own-logic export without one
// An undefined one expands to nothing.
// First the header's own pass (the declarations), when this unit has not read it yet.
#include "projects/kexora/sdk/include/QVTSdk.h"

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

// The table's pass; it ends by undefining the QVTSDK_FORWARD<n>, QVTSDK_OWN<n> and QVTSDK_NOSLOT above.
#define QVTSDK_TABLE
#include "projects/kexora/sdk/include/QVTSdk.h"

#undef QVTSDK_ON_FORWARD
#undef QVTSDK_ON_OWN
#undef QVTSDK_ON_NOSLOT
