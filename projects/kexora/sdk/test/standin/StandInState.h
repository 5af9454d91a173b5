#pragma once
// What the stand-in implementation module records, shared with the tests through StandIn_GetState. Plain data:
// the module is built without the framework, as a module of another origin would be.
#include <atomic>
#include <cstdint>

struct CStandInCall
{
	std::int32_t m_Slot;
	std::int32_t m_nArgs;
	std::uint64_t m_Args[6]; // each argument's bits, zero-extended
};

struct CStandInState
{
	std::atomic<std::int64_t> m_SlotCalls[598];
	CStandInCall m_LastCall;
	std::int32_t m_ResultBase;            // a recording slot returns m_ResultBase + slot
	std::atomic<std::int64_t> m_Interfaces; // live interfaces
	std::atomic<std::int64_t> m_LoadCount;  // VrxLoadLibraryExternal calls
	std::atomic<std::int64_t> m_FreeCount;  // VrxFreeLibraryExternal calls
	std::uint32_t m_LastSdkVersion;
	char m_LastSdkDirectory[260];
	char16_t m_LastLoginResource[64];
	std::uint8_t m_LastDigest[32];
	std::uint32_t m_LastLoginValue;
	std::uint64_t m_LastClientCallbackResult;
	char m_LastServerString[128];
	std::int32_t m_VersionControlResult;
	char16_t m_LastVersionControlPath[64];
	std::int32_t m_LastVersionControlOption;
	std::atomic<std::int32_t> m_Unusable;   // slot 370 answers the opposite
	std::atomic<std::int64_t> m_SequenceErrors; // a virtual session's call saw a connection behind its last one
	std::atomic<std::int64_t> m_ResourceCreates;
	std::atomic<std::int64_t> m_ResourceWrites;
	std::atomic<std::int64_t> m_LiveObjects;    // records and lock objects handed out and not freed
	std::atomic<std::int64_t> m_ActiveCalls;    // calls under way on any connection
	std::atomic<std::int32_t> m_MaxConnectionUse; // most calls seen at once on one connection
	std::int64_t m_LastImpersonation[3];        // the values slot 17 last received
	std::atomic<void *> m_pLastTaskConnection;  // the connection (interface) of the last slot 72 call
	std::atomic<void (*)()> m_fOnObjectFree;    // called by slot 10 before it frees (tests; null: none)
	// A slot among 6 (end), 10 (object free) and 370 (usable) that throws once its work is done (0: none).
	std::atomic<std::int32_t> m_ThrowingSlot;
	std::atomic<std::int64_t> m_RefusedLogins;  // logins of the refusing resources' pool users
	std::uint64_t m_RefusedLoginTicks[16];      // the tick count (ms) of each of the first 16 of them
	// The runtime's calls in order, one letter each: L VrxLoadLibraryExternal, E entry, B slot 3 (callback),
	// C slot 2 (cipher), I slot 5 (login), X slot 6 (end), F VrxFreeLibraryExternal.
	char m_Events[64];
	std::atomic<std::int32_t> m_nEvents;
	// What the last login was handed.
	void *m_pLastSocket;
	void *m_pLastCipher;
	char m_LastLoginHost[64];
	std::uint32_t m_LastTrustedLength;
	// The secure-socket object of the last login, read at the offsets a module of another origin knows.
	std::uint32_t m_LastSocketMarker;
	std::uint32_t m_LastSocketVersion;
	std::int64_t m_LastSocketStatistics[6];
	std::uint32_t m_LastSocketSwitchOver;
	std::int64_t m_LastSocketSwitchOverStage;
	void *m_pLastSocketGiveUp;
	// A callback the module makes once, when asked (NStandInCallBack): where from, and which callback slot.
	std::atomic<std::int32_t> m_CallBackFrom;
	std::atomic<std::int32_t> m_CallBackSlot;
	std::atomic<std::int64_t> m_CallBacksMade;
	// The slot that the next interfaces leave null: 0 none, -1 every slot, else that slot.
	std::atomic<std::int32_t> m_NullSlot;
	// When set, the next tick of a logged-in connection makes its session's lock contended: while the session's
	// worker holds the lock for the tick, a thread of the module asks for it (callback slot 4), and the tick returns
	// only once that thread has made the lock's semaphore to sleep on (the module watches the library's
	// CreateSemaphoreW import for that thread's call: m_LockContentionsProved), or after a bound
	// (m_LockContentionsMissed). That thread then takes and gives back the lock and counts m_LockContentions.
	std::atomic<std::int32_t> m_ContendSessionLock;
	std::atomic<std::int64_t> m_LockContentionsProved;
	std::atomic<std::int64_t> m_LockContentions;
	std::atomic<std::int64_t> m_LockContentionsMissed;
	// Slot 6 leaves the module's own callback thread running instead of waiting for it to end.
	std::atomic<std::int32_t> m_bEndLeavesThreads;
	// An event (a HANDLE) that slot 6 waits for before it ends anything (null: none), and how many ends wait or
	// waited for it.
	std::atomic<void *> m_hHoldEnd;
	std::atomic<std::int64_t> m_nEndsHeld;
	// When not empty: only a connection logged in as this resource makes the callback asked for (set it before
	// m_CallBackFrom).
	char16_t m_CallBackResource[16];
};

// Where the module makes the callback it was asked for (m_CallBackFrom). Slot 6 is called with (mc_Code, 0, 0).
namespace NStandInCallBack
{
	constexpr std::int32_t mc_None = 0;
	constexpr std::int32_t mc_FromTick = 1;           // inside interface slot 4, on the session's worker
	constexpr std::int32_t mc_FromOwnThread = 2;      // from a thread the module starts in slot 4 and ends in slot 6
	constexpr std::int32_t mc_FromSessionProcess = 3; // inside interface slot 7 (QVTSdk_SessionProcess)
	constexpr std::uint64_t mc_Code = 0x434C4F5345;
}

// With this environment variable set to 64 hexadecimal digits, a login whose password digest differs is
// refused with disconnect reason 2.
constexpr wchar_t gc_StandInPasswordVariable[] = L"KXSTANDIN_PASSWORD_SHA256";

// A resource whose name begins with this never logs in (the pool users of "stuck" do not, "stuck" itself does).
constexpr char16_t gc_StandInStuckPrefix[] = u"stuck_";

// A resource whose name begins with this is refused at once at every login ("refusing" itself is not).
constexpr char16_t gc_StandInRefusingPrefix[] = u"refusing_";

// Login values the stand-in understands (slot 5).
namespace NStandInLogin
{
	constexpr std::uint32_t mc_LogIn = 0;
	constexpr std::uint32_t mc_Never = 1;       // never logs in, never disconnects
	constexpr std::uint32_t mc_Refuse = 2;      // slot 5 returns a failure
	constexpr std::uint32_t mc_RecordOnly = 3;  // logs in; from then on every export slot only records its call
	constexpr std::uint32_t mc_Disconnect = 100; // 100 + reason: reports that disconnect reason at login
}
