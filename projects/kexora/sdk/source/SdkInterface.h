#pragma once
// The binary interfaces between the SDK library, its host and the implementation module. The module is built by
// another compiler, so nothing here is a C++ class with virtual functions: every object is a pointer to an explicit
// table of plain function pointers, numbered slot by slot (a virtual destructor would take two slots in this
// compiler's tables and one in the module's). Every function takes its object first.
#include "dravinkel/core/source/Config.h"
#include "projects/kexora/sdk/include/QVTSdk.h"

#include <cstddef>
#include <cstdint>

struct CKXSdk_Interface;
struct CKXSDK_SessionCallback;

// The implementation interface: 598 slots. Slots 0 to 6, 370 and 371 serve the runtime; every other slot belongs
// to one export (the export table, ExportTable.inc).
struct CKXSdk_InterfaceTable
{
	static constexpr mint mc_nSlots = 598;
	using FSlot = void (*)();
	FSlot m_Slots[mc_nSlots];
};

struct CKXSdk_Interface
{
	CKXSdk_InterfaceTable const *m_pTable;
};

// What the runtime's own slots take and give.
namespace NKXSdkSlot
{
	constexpr mint mc_LoginState = 1;      // () -> 6 once logged in
	constexpr mint mc_TakeCipher = 2;      // (cipher) takes the channel's cipher state over
	constexpr mint mc_SetCallback = 3;     // (session callback) kept until slot 6
	constexpr mint mc_Process = 4;         // () periodic work, under the session's interface lock
	constexpr mint mc_Login = 5;           // (socket, resource, digest, login value, login block)
	constexpr mint mc_End = 6;             // () all work ended; never called again
	constexpr mint mc_SessionProcess = 7;  // () the work of QVTSdk_SessionProcess
	constexpr mint mc_ObjectFree = 10;     // (object, freed flag out)
	constexpr mint mc_ResourceCreate = 15; // (record, password, value, id out)
	constexpr mint mc_Impersonate = 17;    // (i32, i32, u64)
	constexpr mint mc_ResourceGetProperties = 19; // (id, record out)
	constexpr mint mc_ResourceSetProperties = 20; // (id, record, text)
	constexpr mint mc_VersionControlInit = 54;    // (path, option)
	constexpr mint mc_ResourceFind = 346;  // (name, id out); -1 for no such resource
	constexpr mint mc_Usable = 370;        // () nonzero: a pooled connection is usable
	constexpr mint mc_Sequence = 371;      // () -> 64-bit sequence value
	constexpr mint mc_GetImpersonation = 372; // (record out)
	constexpr mint mc_SessionLock = 455;   // (lock object out)
}

// Calls slot t_Slot of an interface with the given result type and the argument types as passed.
template <mint t_Slot, typename t_CResult, typename... t_CArgs>
inline t_CResult fg_CallSlot(CKXSdk_Interface *_pInterface, t_CArgs... _Args)
{
	static_assert(t_Slot >= 0 && t_Slot < CKXSdk_InterfaceTable::mc_nSlots);
	using FFunction = t_CResult (*)(CKXSdk_Interface *, t_CArgs...);
	return reinterpret_cast<FFunction>(_pInterface->m_pTable->m_Slots[t_Slot])(_pInterface, _Args...);
}

// Frees an object the module handed out (slot 10), not asking whether it was freed.
inline void fg_FreeModuleObject(CKXSdk_Interface *_pInterface, void *_pObject)
{
	fg_CallSlot<NKXSdkSlot::mc_ObjectFree, std::int32_t>(_pInterface, _pObject, static_cast<void *>(nullptr));
}

// The module's entry function "KXSdk_CreateInterface": (SDK version, the SDK directory as a framework string).
using FKXSdk_CreateInterface = CKXSdk_Interface *(*)(std::uint32_t _SdkVersion, void const *_pSdkDirectory);

// The impersonation record the module hands out through slot 372 and takes back field by field through slot 17.
struct CKXSDK_Impersonation
{
	std::int32_t m_Value0;
	std::int32_t m_Value1;
	std::uint64_t m_Value2;
};

// Every handle given to the host.
struct CKXSDK_SessionHandleTable
{
	CKXSdk_Interface *(*m_pAcquireInterface)(CKXSDK_SessionHandle *); // 0: the interface for one call, or null
	void (*m_pReleaseInterface)(CKXSDK_SessionHandle *);              // 1: ends the call
	void (*m_pDestroy)(CKXSDK_SessionHandle *);                        // 2: destroys the handle's object
};

struct CKXSDK_SessionHandle
{
	static constexpr std::uint32_t mc_KindVirtual = 0;
	static constexpr std::uint32_t mc_KindReal = 1;

	CKXSDK_SessionHandleTable const *m_pTable;
	std::uint32_t m_Kind;
};

// The connection's display texts (UTF-8, never null).
struct CKXSDK_ConnectionStrings
{
	char const *m_pServer;
	char const *m_pResource;
	char const *m_pDatabase;
};

// The object through which the module talks back to its session.
struct CKXSDK_SessionCallbackTable
{
	void (*m_pDestroy)(CKXSDK_SessionCallback *);                                  // 0: never called by the module
	void (*m_pNothing)(CKXSDK_SessionCallback *);                                  // 1
	void (*m_pOnDisconnect)(CKXSDK_SessionCallback *, std::uint32_t _Reason);      // 2
	void (*m_pWake)(CKXSDK_SessionCallback *);                                     // 3
	void (*m_pLock)(CKXSDK_SessionCallback *);                                     // 4
	void (*m_pUnlock)(CKXSDK_SessionCallback *);                                   // 5
	std::uint64_t (*m_pCallClientCallback)(CKXSDK_SessionCallback *, std::uint64_t, std::uint64_t, std::uint64_t); // 6
	CKXSDK_ConnectionStrings *(*m_pGetConnectionStrings)(CKXSDK_SessionCallback *, CKXSDK_ConnectionStrings *);     // 7
	std::uint64_t *(*m_pEmptyValue)(CKXSDK_SessionCallback *, std::uint64_t *);    // 8
};

struct CKXSDK_SessionCallback
{
	CKXSDK_SessionCallbackTable const *m_pTable;
};

// Handed to slot 5; lives only until the slot returns. Texts are UTF-8; null stands for empty.
struct CKXSDK_LoginBlock
{
	struct CBuffer
	{
		void const *m_pData;
		std::uint32_t m_Length;
	};
	char const *m_pHost;
	CBuffer m_Certificate;
	CBuffer m_PrivateKey;
	CBuffer m_RevocationList;
	CBuffer m_Trusted;
	char const *m_pTrustedDirectory;
	char const *m_pRevocationDirectory;
	std::uint32_t m_Flags;
	std::uint32_t m_VerifyDepth;
	void const *const *m_pExtraData;
	std::uint32_t const *m_pExtraLengths;
	std::uint32_t m_nExtra;
	std::uint32_t m_Protocol;
};

// A resource's properties record (slots 15, 19 and 20). Its layout is the module's; the runtime uses only the
// fields named here and passes the others on untouched.
struct CKXSDK_ResourceRecord
{
	// The values of a new pool user.
	static constexpr std::uint32_t mc_PoolUserFlags = 15;
	static constexpr std::uint32_t mc_PoolUserKind = 3;
	static constexpr std::uint32_t mc_NoId = 0xFFFFFFFF;

	wchar_t const *m_pName;
	std::uint64_t m_Reserved8;
	std::uint8_t m_Reserved16[16];
	std::uint32_t m_Flags;
	std::uint32_t m_Kind;
	std::uint32_t m_Group;
	std::uint32_t m_Reserved44;
	std::uint32_t m_LinkedId;
	std::uint32_t m_MainId;
	std::uint64_t m_Reserved56;
	std::uint32_t m_Reserved64;
	std::uint64_t m_Reserved72;
};

static_assert(sizeof(CKXSDK_ResourceRecord) == 80);
static_assert(offsetof(CKXSDK_ResourceRecord, m_Flags) == 32);
static_assert(offsetof(CKXSDK_ResourceRecord, m_Kind) == 36);
static_assert(offsetof(CKXSDK_ResourceRecord, m_Group) == 40);
static_assert(offsetof(CKXSDK_ResourceRecord, m_LinkedId) == 48);
static_assert(offsetof(CKXSDK_ResourceRecord, m_MainId) == 52);
static_assert(offsetof(CKXSDK_ResourceRecord, m_Reserved72) == 72);

