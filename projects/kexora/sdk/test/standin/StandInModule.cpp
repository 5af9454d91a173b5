// The stand-in implementation module: a plain DLL (no framework) that implements the interface the SDK library
// loads. Every slot of an export records its call; the slots the runtime and the pool rely on behave as a small
// server would: a resource table, login, impersonation records, session locks and per-connection sequences.
// Variants: STANDIN_NO_ENTRY (no entry function), STANDIN_NULL_ENTRY (the entry returns null), STANDIN_NO_FREE
// (no VrxFreeLibraryExternal).
#include "projects/kexora/sdk/source/SdkInterface.h"
#include "projects/kexora/sdk/test/standin/StandInState.h"
#include "projects/xrcc/source/XRSecureSocketLayout.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>

namespace
{
	CStandInState g_State{};
	std::atomic<std::int64_t> g_GlobalSequence{0};

	struct CConnection
	{
		CKXSdk_Interface m_Interface;
		std::atomic<std::int64_t> m_Sequence{0};
		CKXSDK_SessionCallback *m_pCallback = nullptr;
		std::atomic<int> m_bLoggedIn{0};
		std::int32_t m_Impersonation0 = -1;
		std::int32_t m_Impersonation1 = 1;
		std::uint64_t m_Impersonation2 = 0;
		std::atomic<int> m_InUse{0};
		HANDLE m_hCallBackThread = nullptr;
		HANDLE m_hLockThread = nullptr;
		std::u16string m_Resource; // of the login
		HANDLE m_hLockSemaphoreMade = nullptr; // set by the watched import; closed in slot 6, after the lock thread
	};

	// A module of another origin may throw out of any slot; the runtime must not end the host for it.
	void fs_ThrowIfChosen(std::int32_t _Slot)
	{
		if (g_State.m_ThrowingSlot.load() == _Slot)
			throw std::runtime_error("stand-in fault in slot " + std::to_string(_Slot));
	}

	void fs_Event(char _Event)
	{
		std::int32_t iEvent = g_State.m_nEvents++;
		if (iEvent < std::int32_t(sizeof(g_State.m_Events)) - 1)
			g_State.m_Events[iEvent] = _Event;
	}

	// The digest the environment names, when it does.
	bool fs_ExpectedDigest(std::uint8_t (&o_Digest)[32])
	{
		wchar_t Text[80] = {};
		if (GetEnvironmentVariableW(gc_StandInPasswordVariable, Text, 80) != 64)
			return false;
		auto fDigit = [](wchar_t _Char) { return _Char <= L'9' ? _Char - L'0' : (_Char | 0x20) - L'a' + 10; };
		for (int iByte = 0; iByte < 32; ++iByte)
			o_Digest[iByte] = std::uint8_t(fDigit(Text[iByte * 2]) * 16 + fDigit(Text[iByte * 2 + 1]));
		return true;
	}

	CConnection &fs_Connection(CKXSdk_Interface *_pInterface)
	{
		return *reinterpret_cast<CConnection *>(_pInterface);
	}

	// Objects handed out: 80 bytes of record, then a tag.
	constexpr std::uint32_t mc_TagRecord = 0x5245434F;
	constexpr std::uint32_t mc_TagLock = 0x4C4F434B;
	constexpr umint mc_ObjectSize = 96;

	void *fs_NewObject(std::uint32_t _Tag)
	{
		auto *pObject = new std::uint8_t[mc_ObjectSize]();
		std::memcpy(pObject + 80, &_Tag, 4);
		++g_State.m_LiveObjects;
		return pObject;
	}

	struct CResource
	{
		std::int32_t m_Id;
		std::uint8_t m_Record[80];
	};
	// A slim lock, and no run-time once or mutex: those make kernel objects through the thread library that stay
	// behind when the module is unloaded.
	SRWLOCK g_ResourceLock = SRWLOCK_INIT;

	struct CResourceLockHold
	{
		CResourceLockHold()
		{
			AcquireSRWLockExclusive(&g_ResourceLock);
		}
		~CResourceLockHold()
		{
			ReleaseSRWLockExclusive(&g_ResourceLock);
		}
		CResourceLockHold(CResourceLockHold const &) = delete;
		CResourceLockHold &operator=(CResourceLockHold const &) = delete;
	};

	std::map<std::u16string, CResource> fs_SeededResources()
	{
		std::map<std::u16string, CResource> Resources;
		auto fAdd = [&](char16_t const *_pName, std::int32_t _Id, std::uint32_t _Group, std::uint32_t _MainId)
		{
			CResource Resource{_Id, {}};
			std::memcpy(Resource.m_Record + 40, &_Group, 4);
			std::memcpy(Resource.m_Record + 52, &_MainId, 4);
			Resources[_pName] = Resource;
		};
		fAdd(u"admin", 1, 7, 0);
		fAdd(u"admin_0001", 2, 7, 1);
		fAdd(u"admin_0002", 3, 9, 1);
		// Resources whose look-up or read fails (see fs_LookUpFails and fs_ReadFails).
		fAdd(u"unreadable", 20, 7, 0);
		fAdd(u"userunreadable", 21, 7, 0);
		fAdd(u"userunreadable_0000", 22, 7, 21);
		fAdd(u"userlookupfails", 23, 7, 0);
		fAdd(u"stuck", 24, 7, 0);
		fAdd(u"refusing", 25, 7, 0);
		return Resources;
	}
	std::map<std::u16string, CResource> g_Resources = fs_SeededResources();
	std::int32_t g_NextId = 10;
	bool fs_LookUpFails(std::u16string const &_Name)
	{
		return _Name.rfind(u"lookupfails", 0) == 0 || _Name == u"userlookupfails_0000";
	}
	bool fs_ReadFails(std::int32_t _Id)
	{
		return _Id == 20 || _Id == 22;
	}

	template <typename t_C>
	std::uint64_t fs_Bits(t_C _Value)
	{
		if constexpr (sizeof(t_C) == 4)
			return std::bit_cast<std::uint32_t>(_Value);
		else
			return std::bit_cast<std::uint64_t>(_Value);
	}

	void fs_Touch(CKXSdk_Interface *_pInterface)
	{
		fs_Connection(_pInterface).m_Sequence = ++g_GlobalSequence;
	}

	template <typename... t_CArgs>
	std::int32_t fs_Record(CKXSdk_Interface *_pInterface, std::int32_t _Slot, t_CArgs... _Args)
	{
		++g_State.m_SlotCalls[_Slot];
		CStandInCall Call{_Slot, std::int32_t(sizeof...(_Args)), {}};
		int iArg = 0;
		((Call.m_Args[iArg++] = fs_Bits(_Args)), ...);
		g_State.m_LastCall = Call;
		fs_Touch(_pInterface);
		return g_State.m_ResultBase + _Slot;
	}

#define QVTSDK_ON_FORWARD(s, n, t, p, a)                                                                               \
	std::int32_t fs_Slot##s(CKXSdk_Interface *_pInterface QVTSDK_LIST(p))                                             \
	{                                                                                                                  \
		return fs_Record(_pInterface, s QVTSDK_LIST(a));                                                               \
	}
#define QVTSDK_ON_OWN QVTSDK_ON_FORWARD
#include "projects/kexora/sdk/source/ForEachExport.h"

	// The runtime's slots.
	std::uint32_t fs_LoginState(CKXSdk_Interface *_pInterface)
	{
		++g_State.m_SlotCalls[1];
		return fs_Connection(_pInterface).m_bLoggedIn ? 6 : 0;
	}
	void fs_TakeCipher(CKXSdk_Interface *, void *_pCipher)
	{
		++g_State.m_SlotCalls[2];
		fs_Event('C');
		g_State.m_pLastCipher = _pCipher;
	}
	void fs_SetCallback(CKXSdk_Interface *_pInterface, CKXSDK_SessionCallback *_pCallback)
	{
		++g_State.m_SlotCalls[3];
		fs_Event('B');
		fs_Connection(_pInterface).m_pCallback = _pCallback;
	}
	void fs_CallBack(CConnection &_Connection)
	{
		CKXSDK_SessionCallback *pCallback = _Connection.m_pCallback;
		if (g_State.m_CallBackSlot.load() == 0)
			pCallback->m_pTable->m_pDestroy(pCallback);
		else
			pCallback->m_pTable->m_pCallClientCallback(pCallback, NStandInCallBack::mc_Code, 0, 0);
		++g_State.m_CallBacksMade;
	}

	DWORD WINAPI fs_CallBackThread(void *_pConnection)
	{
		fs_CallBack(*static_cast<CConnection *>(_pConnection));
		return 0;
	}

	// Makes the callback asked for when _From is where it was asked from (once).
	void fs_CallBackIfAsked(CConnection &_Connection, std::int32_t _From)
	{
		std::int32_t From = _From;
		if (g_State.m_CallBackFrom.load() != _From)
			return;
		if (g_State.m_CallBackResource[0] && _Connection.m_Resource != g_State.m_CallBackResource)
			return;
		if (!g_State.m_CallBackFrom.compare_exchange_strong(From, NStandInCallBack::mc_None))
			return;
		if (From == NStandInCallBack::mc_FromOwnThread)
			_Connection.m_hCallBackThread = CreateThread(nullptr, 0, &fs_CallBackThread, &_Connection, 0, nullptr);
		else
			fs_CallBack(_Connection);
	}

	// The library's CreateSemaphoreW as it was before the module watched it, and the thread whose semaphores count:
	// the module's own thread while it asks for the session's lock.
	using FCreateSemaphore = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
	std::atomic<FCreateSemaphore> g_fCreateSemaphore{nullptr};
	std::atomic<DWORD> g_LockAskingThread{0};
	std::atomic<HANDLE> g_hLockSemaphoreMade{nullptr};

	HANDLE WINAPI fs_WatchedCreateSemaphore(LPSECURITY_ATTRIBUTES _pAttributes, LONG _Initial, LONG _Maximum, LPCWSTR _pName)
	{
		HANDLE hSemaphore = g_fCreateSemaphore.load()(_pAttributes, _Initial, _Maximum, _pName);
		// A lock makes its semaphore when a thread is about to sleep on it: made by the asking thread inside the
		// session's lock call, it can only be that lock's.
		if (hSemaphore && GetCurrentThreadId() == g_LockAskingThread.load())
			SetEvent(g_hLockSemaphoreMade.load());
		return hSemaphore;
	}

	// The import slot of kernel32's CreateSemaphoreW in the module _hModule (null when it has none).
	void **fs_CreateSemaphoreImport(HMODULE _hModule)
	{
		auto *pBase = reinterpret_cast<std::uint8_t *>(_hModule);
		auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + reinterpret_cast<IMAGE_DOS_HEADER *>(pBase)->e_lfanew);
		IMAGE_DATA_DIRECTORY const &Imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
		if (!Imports.VirtualAddress)
			return nullptr;
		for (auto *pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + Imports.VirtualAddress); pImport->Name; ++pImport)
		{
			if (lstrcmpiA(reinterpret_cast<char const *>(pBase + pImport->Name), "kernel32.dll") != 0 || !pImport->OriginalFirstThunk)
				continue;
			auto *pNames = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->OriginalFirstThunk);
			auto *pSlots = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->FirstThunk);
			for (; pNames->u1.AddressOfData; ++pNames, ++pSlots)
			{
				if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
					continue;
				auto *pName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData);
				if (std::strcmp(reinterpret_cast<char const *>(pName->Name), "CreateSemaphoreW") == 0)
					return reinterpret_cast<void **>(&pSlots->u1.Function);
			}
		}
		return nullptr;
	}

	void fs_SetImport(void **_ppSlot, void *_pFunction)
	{
		DWORD Protection = 0;
		VirtualProtect(_ppSlot, sizeof(void *), PAGE_READWRITE, &Protection);
		std::atomic_ref<void *>(*_ppSlot).store(_pFunction);
		VirtualProtect(_ppSlot, sizeof(void *), Protection, &Protection);
	}

	DWORD WINAPI fs_TakeSessionLock(void *_pConnection)
	{
		CKXSDK_SessionCallback *pCallback = static_cast<CConnection *>(_pConnection)->m_pCallback;
		g_LockAskingThread.store(GetCurrentThreadId());
		pCallback->m_pTable->m_pLock(pCallback);
		g_LockAskingThread.store(0);
		pCallback->m_pTable->m_pUnlock(pCallback);
		++g_State.m_LockContentions;
		return 0;
	}

	// On the session's worker, which holds the session's lock for the tick (once, when asked): a thread of the module
	// asks for the lock, and the tick returns once that thread has made the lock's semaphore to sleep on. The
	// library's own module is the one whose code the callback table points into.
	void fs_ContendSessionLockIfAsked(CConnection &_Connection)
	{
		std::int32_t Asked = 1;
		if (_Connection.m_hLockThread || !g_State.m_ContendSessionLock.compare_exchange_strong(Asked, 0))
			return;
		HMODULE hLibrary = nullptr;
		GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
			reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(_Connection.m_pCallback->m_pTable->m_pLock)), &hLibrary);
		void **ppImport = hLibrary ? fs_CreateSemaphoreImport(hLibrary) : nullptr;
		if (!ppImport)
		{
			++g_State.m_LockContentionsMissed;
			return;
		}
		HANDLE hMade = _Connection.m_hLockSemaphoreMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		g_hLockSemaphoreMade.store(hMade);
		g_fCreateSemaphore.store(reinterpret_cast<FCreateSemaphore>(std::atomic_ref<void *>(*ppImport).load()));
		fs_SetImport(ppImport, reinterpret_cast<void *>(&fs_WatchedCreateSemaphore));
		_Connection.m_hLockThread = CreateThread(nullptr, 0, &fs_TakeSessionLock, &_Connection, 0, nullptr);
		// The bound only turns a lock that never makes its semaphore into a failure the host reports.
		if (WaitForSingleObject(hMade, 30000) == WAIT_OBJECT_0)
			++g_State.m_LockContentionsProved;
		else
			++g_State.m_LockContentionsMissed;
		fs_SetImport(ppImport, reinterpret_cast<void *>(g_fCreateSemaphore.load()));
	}

	void fs_Process(CKXSdk_Interface *_pInterface)
	{
		++g_State.m_SlotCalls[4];
		CConnection &Connection = fs_Connection(_pInterface);
		// A connection catches up with the server on every tick.
		Connection.m_Sequence = g_GlobalSequence.load();
		if (Connection.m_bLoggedIn)
		{
			fs_ContendSessionLockIfAsked(Connection);
			fs_CallBackIfAsked(Connection, NStandInCallBack::mc_FromTick);
			fs_CallBackIfAsked(Connection, NStandInCallBack::mc_FromOwnThread);
		}
	}
	CKXSdk_InterfaceTable const &fs_RecordingTable();

	template <typename t_C>
	void fs_ReadField(void const *_pObject, std::size_t _Offset, t_C &o_Value)
	{
		std::memcpy(&o_Value, static_cast<std::uint8_t const *>(_pObject) + _Offset, sizeof(t_C));
	}

	void fs_ReadSocket(void const *_pSocket)
	{
		using namespace NXRSecureSocketLayout;
		fs_ReadField(_pSocket, mc_OffsetMarker, g_State.m_LastSocketMarker);
		fs_ReadField(_pSocket, mc_OffsetVersion, g_State.m_LastSocketVersion);
		fs_ReadField(_pSocket, mc_OffsetStatistics, g_State.m_LastSocketStatistics);
		// A module knows the rest only for the layout version it was written for.
		if (g_State.m_LastSocketMarker != mc_Marker || g_State.m_LastSocketVersion != mc_Version)
			return;
		fs_ReadField(_pSocket, mc_OffsetSwitchOver, g_State.m_LastSocketSwitchOver);
		fs_ReadField(_pSocket, mc_OffsetSwitchOverStage, g_State.m_LastSocketSwitchOverStage);
		fs_ReadField(_pSocket, mc_OffsetGiveUp, g_State.m_pLastSocketGiveUp);
	}

	std::int32_t fs_Login(CKXSdk_Interface *_pInterface, void *_pSocket, char16_t const *_pResource, std::uint8_t const *_pDigest,
		std::uint32_t _LoginValue, CKXSDK_LoginBlock const *_pBlock)
	{
		++g_State.m_SlotCalls[5];
		fs_Event('I');
		g_State.m_pLastSocket = _pSocket;
		if (_pSocket)
			fs_ReadSocket(_pSocket);
		std::memset(g_State.m_LastLoginHost, 0, sizeof(g_State.m_LastLoginHost));
		if (_pBlock->m_pHost)
			std::strncpy(g_State.m_LastLoginHost, _pBlock->m_pHost, sizeof(g_State.m_LastLoginHost) - 1);
		g_State.m_LastTrustedLength = _pBlock->m_Trusted.m_Length;
		CConnection &Connection = fs_Connection(_pInterface);
		std::u16string Resource(_pResource);
		Connection.m_Resource = Resource;
		std::memset(g_State.m_LastLoginResource, 0, sizeof(g_State.m_LastLoginResource));
		std::memcpy(g_State.m_LastLoginResource, Resource.c_str(), std::min<umint>(Resource.size(), 63) * 2);
		std::memcpy(g_State.m_LastDigest, _pDigest, 32);
		g_State.m_LastLoginValue = _LoginValue;
		CKXSDK_SessionCallback *pCallback = Connection.m_pCallback;
		g_State.m_LastClientCallbackResult = pCallback->m_pTable->m_pCallClientCallback(pCallback, 1, 2, 3);
		CKXSDK_ConnectionStrings Strings{};
		pCallback->m_pTable->m_pGetConnectionStrings(pCallback, &Strings);
		std::strncpy(g_State.m_LastServerString, Strings.m_pServer, sizeof(g_State.m_LastServerString) - 1);
		if (_LoginValue == NStandInLogin::mc_Refuse)
			return 1;
		if (Resource.rfind(gc_StandInRefusingPrefix, 0) == 0)
		{
			std::int64_t iRefused = g_State.m_RefusedLogins++;
			if (iRefused < 16)
				g_State.m_RefusedLoginTicks[iRefused] = GetTickCount64();
			return 1;
		}
		std::uint8_t Expected[32];
		if (fs_ExpectedDigest(Expected) && std::memcmp(Expected, _pDigest, 32) != 0)
			_LoginValue = NStandInLogin::mc_Disconnect + 2;
		if (_LoginValue >= NStandInLogin::mc_Disconnect)
		{
			pCallback->m_pTable->m_pOnDisconnect(pCallback, _LoginValue - NStandInLogin::mc_Disconnect);
			return 0;
		}
		if (Resource.rfind(gc_StandInStuckPrefix, 0) == 0)
			_LoginValue = NStandInLogin::mc_Never;
		if (_LoginValue == NStandInLogin::mc_RecordOnly)
			_pInterface->m_pTable = &fs_RecordingTable();
		if (_LoginValue != NStandInLogin::mc_Never)
			Connection.m_bLoggedIn = 1;
		pCallback->m_pTable->m_pWake(pCallback);
		return 0;
	}
	void fs_End(CKXSdk_Interface *_pInterface)
	{
		++g_State.m_SlotCalls[6];
		fs_Event('X');
		if (HANDLE hHold = g_State.m_hHoldEnd.load())
		{
			++g_State.m_nEndsHeld;
			WaitForSingleObject(hHold, INFINITE);
		}
		CConnection *pConnection = &fs_Connection(_pInterface);
		// All work ends here: the module's own threads too, unless the test asks for a module that leaves its callback
		// thread running.
		for (HANDLE hThread : {pConnection->m_hCallBackThread, pConnection->m_hLockThread})
		{
			if (hThread)
			{
				if (hThread != pConnection->m_hCallBackThread || !g_State.m_bEndLeavesThreads.load())
					WaitForSingleObject(hThread, INFINITE);
				CloseHandle(hThread);
			}
		}
		if (pConnection->m_hLockSemaphoreMade)
			CloseHandle(pConnection->m_hLockSemaphoreMade);
		delete pConnection;
		--g_State.m_Interfaces;
		fs_ThrowIfChosen(6);
	}
	std::int32_t fs_SessionProcess(CKXSdk_Interface *_pInterface)
	{
		std::int32_t Result = fs_Record(_pInterface, std::int32_t(NKXSdkSlot::mc_SessionProcess));
		fs_CallBackIfAsked(fs_Connection(_pInterface), NStandInCallBack::mc_FromSessionProcess);
		return Result;
	}
	std::int32_t fs_ObjectFree(CKXSdk_Interface *_pInterface, void *_pObject, std::uint32_t *o_pFreed)
	{
		fs_Record(_pInterface, 10, _pObject, o_pFreed);
		if (auto fOnObjectFree = g_State.m_fOnObjectFree.load())
			fOnObjectFree();
		std::uint32_t Tag = 0;
		if (_pObject)
		{
			std::memcpy(&Tag, static_cast<std::uint8_t *>(_pObject) + 80, 4);
			delete[] static_cast<std::uint8_t *>(_pObject);
			--g_State.m_LiveObjects;
		}
		if (o_pFreed)
			*o_pFreed = Tag == mc_TagLock ? 1 : 0;
		fs_ThrowIfChosen(10);
		return 0;
	}
	std::int32_t fs_ResourceCreate(CKXSdk_Interface *_pInterface, std::uint8_t const *_pRecord, char16_t const *,
		std::int32_t, std::uint64_t *o_pId)
	{
		fs_Record(_pInterface, 15);
		char16_t const *pName;
		std::memcpy(&pName, _pRecord, 8);
		std::u16string Name(pName);
		if (Name.rfind(u"refuse", 0) == 0)
			return 5;
		CResourceLockHold Lock;
		CResource Resource{g_NextId++, {}};
		std::memcpy(Resource.m_Record, _pRecord, 80);
		g_Resources[Name] = Resource;
		*o_pId = std::uint64_t(Resource.m_Id);
		++g_State.m_ResourceCreates;
		return 0;
	}
	std::int32_t fs_Impersonate(CKXSdk_Interface *_pInterface, std::int32_t _V0, std::int32_t _V1, std::uint64_t _V2)
	{
		fs_Record(_pInterface, 17, _V0, _V1, _V2);
		CConnection &Connection = fs_Connection(_pInterface);
		Connection.m_Impersonation0 = _V0;
		Connection.m_Impersonation1 = _V1;
		Connection.m_Impersonation2 = _V2;
		g_State.m_LastImpersonation[0] = _V0;
		g_State.m_LastImpersonation[1] = _V1;
		g_State.m_LastImpersonation[2] = std::int64_t(_V2);
		return 0;
	}
	std::int32_t fs_GetProperties(CKXSdk_Interface *_pInterface, std::int32_t _Id, void **o_ppRecord)
	{
		fs_Record(_pInterface, 19, _Id, o_ppRecord);
		if (fs_ReadFails(_Id))
			return 4;
		CResourceLockHold Lock;
		for (auto &[Name, Resource] : g_Resources)
		{
			if (Resource.m_Id == _Id)
			{
				void *pObject = fs_NewObject(mc_TagRecord);
				std::memcpy(pObject, Resource.m_Record, 80);
				*o_ppRecord = pObject;
				return 0;
			}
		}
		*o_ppRecord = nullptr;
		return 3;
	}
	std::int32_t fs_SetProperties(CKXSdk_Interface *_pInterface, std::int32_t _Id, std::uint8_t const *_pRecord, char16_t const *)
	{
		fs_Record(_pInterface, 20, _Id);
		CResourceLockHold Lock;
		for (auto &[Name, Resource] : g_Resources)
		{
			if (Resource.m_Id == _Id)
				std::memcpy(Resource.m_Record, _pRecord, 80);
		}
		++g_State.m_ResourceWrites;
		return 0;
	}
	std::int32_t fs_VersionControlInit(CKXSdk_Interface *_pInterface, char16_t const *_pPath, std::int32_t _Option)
	{
		fs_Record(_pInterface, 54, _pPath, _Option);
		std::u16string Path(_pPath ? _pPath : u"");
		std::memset(g_State.m_LastVersionControlPath, 0, sizeof(g_State.m_LastVersionControlPath));
		std::memcpy(g_State.m_LastVersionControlPath, Path.c_str(), std::min<umint>(Path.size(), 63) * 2);
		g_State.m_LastVersionControlOption = _Option;
		return g_State.m_VersionControlResult;
	}
	std::int32_t fs_TaskDelete(CKXSdk_Interface *_pInterface, std::int32_t _Caller)
	{
		// The stress tests pass a caller number: each caller must see its connections' sequences never go back, and
		// no connection may serve two calls at once.
		static std::int64_t s_LastSeen[64] = {};
		CConnection &Connection = fs_Connection(_pInterface);
		int InUse = ++Connection.m_InUse;
		std::int32_t Max = g_State.m_MaxConnectionUse.load();
		while (InUse > Max && !g_State.m_MaxConnectionUse.compare_exchange_weak(Max, InUse))
		{
		}
		if (_Caller >= 0 && _Caller < 64)
		{
			if (Connection.m_Sequence.load() < s_LastSeen[_Caller])
				++g_State.m_SequenceErrors;
		}
		std::int32_t Result = fs_Record(_pInterface, 72, _Caller);
		g_State.m_pLastTaskConnection = _pInterface;
		if (_Caller >= 0 && _Caller < 64)
			s_LastSeen[_Caller] = Connection.m_Sequence.load();
		--Connection.m_InUse;
		return Result;
	}
	std::int32_t fs_ResourceFind(CKXSdk_Interface *_pInterface, char16_t const *_pName, std::int32_t *o_pId)
	{
		fs_Record(_pInterface, 346, _pName, o_pId);
		if (fs_LookUpFails(_pName))
			return 4;
		CResourceLockHold Lock;
		auto Found = g_Resources.find(std::u16string(_pName));
		*o_pId = Found == g_Resources.end() ? -1 : Found->second.m_Id;
		return 0;
	}
	std::int32_t fs_Usable(CKXSdk_Interface *)
	{
		++g_State.m_SlotCalls[370];
		fs_ThrowIfChosen(370);
		return g_State.m_Unusable.load() ? 0 : 1;
	}
	std::int64_t fs_Sequence(CKXSdk_Interface *_pInterface)
	{
		++g_State.m_SlotCalls[371];
		return fs_Connection(_pInterface).m_Sequence.load();
	}
	std::int32_t fs_GetImpersonation(CKXSdk_Interface *_pInterface, void **o_ppRecord)
	{
		fs_Record(_pInterface, 372, o_ppRecord);
		CConnection &Connection = fs_Connection(_pInterface);
		auto *pRecord = static_cast<CKXSDK_Impersonation *>(fs_NewObject(mc_TagRecord));
		*pRecord = {Connection.m_Impersonation0, Connection.m_Impersonation1, Connection.m_Impersonation2};
		*o_ppRecord = pRecord;
		return 0;
	}
	std::int32_t fs_SessionLock(CKXSdk_Interface *_pInterface, void **o_ppLock)
	{
		fs_Record(_pInterface, 455, o_ppLock);
		*o_ppLock = fs_NewObject(mc_TagLock);
		return 0;
	}

	template <typename t_CFunction>
	CKXSdk_InterfaceTable::FSlot fs_Slot(t_CFunction _fFunction)
	{
		return reinterpret_cast<CKXSdk_InterfaceTable::FSlot>(_fFunction);
	}

	struct CSlotEntry
	{
		mint m_iSlot;
		CKXSdk_InterfaceTable::FSlot m_fSlot;
	};

	void fs_Fill(CKXSdk_InterfaceTable &o_Table, std::initializer_list<CSlotEntry> _Entries)
	{
		for (CSlotEntry const &Entry : _Entries)
			o_Table.m_Slots[Entry.m_iSlot] = Entry.m_fSlot;
	}

	// Every export slot only records; the runtime's slots behave.
	CKXSdk_InterfaceTable fs_MakeRecordingTable()
	{
		CKXSdk_InterfaceTable Table{};
#define QVTSDK_ON_FORWARD(s, n, t, p, a) Table.m_Slots[s] = fs_Slot(&fs_Slot##s);
#define QVTSDK_ON_OWN QVTSDK_ON_FORWARD
#include "projects/kexora/sdk/source/ForEachExport.h"
		using namespace NKXSdkSlot;
		fs_Fill(Table, {{mc_LoginState, fs_Slot(&fs_LoginState)}, {mc_TakeCipher, fs_Slot(&fs_TakeCipher)},
			{mc_SetCallback, fs_Slot(&fs_SetCallback)}, {mc_Process, fs_Slot(&fs_Process)}, {mc_Login, fs_Slot(&fs_Login)},
			{mc_End, fs_Slot(&fs_End)}, {mc_Usable, fs_Slot(&fs_Usable)}, {mc_Sequence, fs_Slot(&fs_Sequence)}});
		return Table;
	}

	// The slots the pool and the virtual sessions rely on behave too.
	CKXSdk_InterfaceTable fs_MakeTable()
	{
		// An export the tests use to see a call reach the module.
		constexpr mint c_TaskDelete = 72;
		CKXSdk_InterfaceTable Table = fs_MakeRecordingTable();
		using namespace NKXSdkSlot;
		fs_Fill(Table, {{mc_ObjectFree, fs_Slot(&fs_ObjectFree)}, {mc_ResourceCreate, fs_Slot(&fs_ResourceCreate)},
			{mc_Impersonate, fs_Slot(&fs_Impersonate)}, {mc_ResourceGetProperties, fs_Slot(&fs_GetProperties)},
			{mc_ResourceSetProperties, fs_Slot(&fs_SetProperties)}, {mc_VersionControlInit, fs_Slot(&fs_VersionControlInit)},
			{c_TaskDelete, fs_Slot(&fs_TaskDelete)}, {mc_ResourceFind, fs_Slot(&fs_ResourceFind)},
			{mc_GetImpersonation, fs_Slot(&fs_GetImpersonation)}, {mc_SessionLock, fs_Slot(&fs_SessionLock)},
			{mc_SessionProcess, fs_Slot(&fs_SessionProcess)}});
		return Table;
	}

	CKXSdk_InterfaceTable const g_Table = fs_MakeTable();
	CKXSdk_InterfaceTable const g_RecordingTable = fs_MakeRecordingTable();

	// _Table, or a copy that leaves the slot the state names null (one test at a time sets it).
	CKXSdk_InterfaceTable const *fs_TableWithHole(CKXSdk_InterfaceTable const &_Table)
	{
		static CKXSdk_InterfaceTable s_WithHole;
		std::int32_t Hole = g_State.m_NullSlot.load();
		if (Hole == 0)
			return &_Table;
		s_WithHole = Hole < 0 ? CKXSdk_InterfaceTable{} : _Table;
		if (Hole > 0)
			s_WithHole.m_Slots[Hole] = nullptr;
		return &s_WithHole;
	}
	CKXSdk_InterfaceTable const &fs_RecordingTable()
	{
		return g_RecordingTable;
	}
}

extern "C" {
	__declspec(dllexport) CStandInState *StandIn_GetState()
	{
		return &g_State;
	}

	// Asks for one callback from where _From says (NStandInCallBack), through callback slot _Slot: for hosts that
	// cannot read the state's C++ layout.
	__declspec(dllexport) void StandIn_AskCallBack(std::int32_t _From, std::int32_t _Slot)
	{
		g_State.m_CallBackSlot = _Slot;
		g_State.m_CallBackFrom = _From;
	}

	// Makes an interface without the session: for tests that call slots through a handle of their own. With
	// _bRecordOnly every export slot only records its call.
	__declspec(dllexport) CKXSdk_Interface *StandIn_CreateInterface(int _bRecordOnly)
	{
		auto *pConnection = new CConnection;
		pConnection->m_Interface.m_pTable = fs_TableWithHole(_bRecordOnly ? g_RecordingTable : g_Table);
		++g_State.m_Interfaces;
		return &pConnection->m_Interface;
	}

#ifndef STANDIN_NO_ENTRY
	__declspec(dllexport) CKXSdk_Interface *KXSdk_CreateInterface(std::uint32_t _SdkVersion, void const *_pSdkDirectory)
	{
		fs_Event('E');
		g_State.m_LastSdkVersion = _SdkVersion;
		// The directory is a framework string: one pointer to a block whose characters follow a 24-byte header.
		char const *pBlock = *static_cast<char const *const *>(_pSdkDirectory);
		std::strncpy(g_State.m_LastSdkDirectory, pBlock ? pBlock + 24 : "", sizeof(g_State.m_LastSdkDirectory) - 1);
#ifdef STANDIN_NULL_ENTRY
		return nullptr;
#else
		return StandIn_CreateInterface(0);
#endif
	}
#endif

	__declspec(dllexport) std::int64_t VrxLoadLibraryExternal()
	{
		fs_Event('L');
		return g_State.m_LoadCount++;
	}

#ifndef STANDIN_NO_FREE
	__declspec(dllexport) std::int64_t VrxFreeLibraryExternal()
	{
		fs_Event('F');
		return g_State.m_FreeCount++;
	}
#endif
}

namespace __gnu_cxx
{
	void __freeres();
}

// The C++ run time keeps a reserve for exceptions in the process's heap; an unload gives it back, so that loading
// and unloading the module in a row does not grow the host.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD _Reason, LPVOID _pReserved)
{
	if (_Reason == DLL_PROCESS_DETACH && !_pReserved)
		__gnu_cxx::__freeres();
	return TRUE;
}
