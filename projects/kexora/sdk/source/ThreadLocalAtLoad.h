#pragma once
// The thread-local storage that the library's sessions use, taken when the library is loaded.

// Takes every thread-local-storage index that opens, calls and closes would otherwise take at their first use: the
// TLS library's keys, the framework's random generators and clock, and the slot of the stays in sessions. Run at
// the load, right after the load found 32 indexes free, so that a host that uses up the rest afterwards still
// opens sessions. What cannot be taken is logged, and the first open takes it, failing with the reason in the log
// while the process is short of indexes.
void fg_TakeThreadLocalStorageAtLoad() noexcept;
