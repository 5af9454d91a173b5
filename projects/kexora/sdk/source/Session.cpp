/*
 * Runs a real session's open and its life afterwards. f_Connect stores the login, starts the
 * worker thread and polls until the open has finished. The worker (fp_Run) makes the server link
 * from the registered factory. It then loops on one wake-up event that the thread, the connection
 * and a timer all signal, ticking the module and the link on each pass. Link completions load the
 * module, select the database, hand the connection over and send the login, and fp_CheckOpen ends
 * the open. The open's outcome (mp_Error, mp_bFinished, mp_bHandedOver) is shared with the
 * connecting thread under mp_OpenStateLock. The module reaches the session through the callback
 * table below.
 */
#include "projects/kexora/sdk/source/Session.h"

#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ContainedCall.h"
#include "projects/kexora/sdk/source/InterfaceCheck.h"
#include "projects/kexora/sdk/source/ModuleHeap.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"
#include "projects/kexora/sdk/source/SessionPool.h"
#include "projects/kexora/sdk/source/ThreadInside.h"

#include <windows.h>

#include <cstring>
#include <utility>

using namespace NDvk;
using NThread::TCScopeLock;
using NThread::TMutual;

namespace
{
	// The login-state slot's value that fp_CheckOpen takes as a finished login.
	constexpr std::uint32_t mc_LoggedIn = 6;
	// The port that f_GetConnectionStrings leaves out of the server string; any other port is
	// appended as "server:port".
	constexpr std::uint32_t mc_DefaultPort = 50256;
	// Passed as the worker's stack size when f_Connect starts it.
	constexpr umint mc_WorkerStackSize = 0x8000;
	// f_Connect sleeps this long between checks, so it may notice a finished open up to half a
	// second late.
	constexpr DWORD mc_OpenPollMilliseconds = 500;
	// How often the worker runs a pass when nothing wakes it, in seconds.
	constexpr double mc_PassInterval = double(0.05f);
	// The protocol value fg_SessionSettingsWithoutHost puts in its settings.
	constexpr std::uint32_t mc_ProtocolTls12Only = 1;
	// The protocol number the login block carries.
	constexpr std::uint32_t mc_LoginProtocol = 1;

	// Read by fp_StartLink on each start; while it is null, every open fails as
	// EStatus_ConnectFailed.
	std::atomic<FKXSDK_ServerLinkFactory> g_fServerLinkFactory{nullptr};
	// The stage time-out of the road to the server also bounds the wait for the module's login.
	std::atomic<double> g_LoginTimeout{20.0};

	// Handle-table entry: maps a live handle to its session's interface, which is null until the
	// module is loaded.
	CKXSdk_Interface *fs_AcquireReal(CKXSDK_SessionHandle *_pHandle)
	{
		return CKXSDK_Session::fs_FromHandle(_pHandle)->f_GetInterface();
	}
	void fs_ReleaseReal(CKXSDK_SessionHandle *)
	{
	}
	// Deletes the session in the module heap, so the whole destructor sequence runs from here.
	void fs_DestroyReal(CKXSDK_SessionHandle *_pHandle)
	{
		fg_DeleteInModuleHeap(CKXSDK_Session::fs_FromHandle(_pHandle));
	}
	// Positional, so the order here must be the order of the table's fields.
	constexpr CKXSDK_SessionHandleTable gc_RealHandleTable = {&fs_AcquireReal, &fs_ReleaseReal, &fs_DestroyReal};

	// The module is given &mp_CallbackPart.m_Callback, the part's first member, so the pointer
	// casts back to the part and its back pointer leads to the session.
	CKXSDK_Session &fs_Session(CKXSDK_SessionCallback *_pCallback)
	{
		return *reinterpret_cast<CKXSDK_Session::CCallbackPart *>(_pCallback)->m_pSession;
	}
	void fs_CallbackDestroy(CKXSDK_SessionCallback *_pCallback)
	{
		fs_Session(_pCallback).f_CloseFromModule();
	}
	void fs_CallbackNothing(CKXSDK_SessionCallback *)
	{
	}
	void fs_CallbackDisconnect(CKXSDK_SessionCallback *_pCallback, std::uint32_t _Reason)
	{
		fs_Session(_pCallback).f_OnDisconnect(_Reason);
	}
	void fs_CallbackWake(CKXSDK_SessionCallback *_pCallback)
	{
		fs_Session(_pCallback).f_Wake();
	}
	void fs_CallbackLock(CKXSDK_SessionCallback *_pCallback)
	{
		fs_Session(_pCallback).f_LockInterface();
	}
	void fs_CallbackUnlock(CKXSDK_SessionCallback *_pCallback)
	{
		fs_Session(_pCallback).f_UnlockInterface();
	}
	std::uint64_t fs_CallbackClient(CKXSDK_SessionCallback *_pCallback, std::uint64_t _A, std::uint64_t _B, std::uint64_t _C)
	{
		return fs_Session(_pCallback).f_CallClientCallback(_A, _B, _C);
	}
	CKXSDK_ConnectionStrings *fs_CallbackStrings(CKXSDK_SessionCallback *_pCallback, CKXSDK_ConnectionStrings *o_pStrings)
	{
		return fs_Session(_pCallback).f_GetConnectionStrings(o_pStrings);
	}
	// The callback record of a pooled session: the module's client callback wakes the session's worker.
	std::uint64_t fs_WakeSession(void *_pContext, std::uint64_t, std::uint64_t, std::uint64_t)
	{
		// The context is the session that f_ReconnectAsPoolMember put in the record; the answer is
		// always 0.
		static_cast<CKXSDK_Session *>(_pContext)->f_Wake();
		return 0;
	}

	// Writes 0 and returns the same pointer it was given.
	std::uint64_t *fs_CallbackEmpty(CKXSDK_SessionCallback *, std::uint64_t *o_pValue)
	{
		*o_pValue = 0;
		return o_pValue;
	}
	// Positional like the handle table: each function sits in the slot whose field it fills.
	constexpr CKXSDK_SessionCallbackTable gc_CallbackTable = {&fs_CallbackDestroy, &fs_CallbackNothing,
		&fs_CallbackDisconnect, &fs_CallbackWake, &fs_CallbackLock, &fs_CallbackUnlock, &fs_CallbackClient,
		&fs_CallbackStrings, &fs_CallbackEmpty};

	// Clock ticks divided by frequency; used to time the wait from the hand-over to the login.
	double fs_Seconds()
	{
		NTime::CClock &Clock = NTime::fg_GetClock();
		Clock.f_Start();
		return double(Clock.f_GetTicks()) / Clock.f_GetFrequencyDouble();
	}

	// Empty bytes go to the module as {nullptr, 0} rather than as a pointer with no data; the
	// length is narrowed to 32 bits.
	CKXSDK_LoginBlock::CBuffer fs_Buffer(CXRSSL::CBytes const &_Bytes)
	{
		if (_Bytes.f_IsEmpty())
			return {nullptr, 0};
		return {_Bytes.f_GetArray(), std::uint32_t(_Bytes.f_GetLen())};
	}

	// An empty text crosses as null, not as a pointer to "".
	char const *fs_TextOrNull(NStr::CStr const &_Text)
	{
		return _Text.f_IsEmpty() ? nullptr : _Text.f_GetStr();
	}
}

void fg_SetServerLinkFactory(FKXSDK_ServerLinkFactory _fFactory)
{
	g_fServerLinkFactory.store(_fFactory);
}

FKXSDK_ServerLinkFactory fg_GetServerLinkFactory()
{
	return g_fServerLinkFactory.load();
}

// Shared by all sessions and read at every check, so a change also reaches opens already waiting.
void CKXSDK_Session::fs_SetLoginTimeout(double _Seconds)
{
	g_LoginTimeout.store(_Seconds);
}

// The callback part is wired before the handle exists. If the handle table is full the constructor
// throws, the destructor does not run, and the members already built are destroyed.
CKXSDK_Session::CKXSDK_Session(std::uint32_t _DebugMode, CXRSSL::CSettings const &_Settings)
	: mp_DebugMode(_DebugMode), mp_Settings(_Settings)
{
	mp_CallbackPart.m_Callback.m_pTable = &gc_CallbackTable;
	mp_CallbackPart.m_pSession = this;
	mp_pPool = std::make_unique<CKXSDK_SessionPool>(*this);
	mp_pHandle = NKXSdkHandles::fg_Open(&gc_RealHandleTable, CKXSDK_SessionHandle::mc_KindReal, this);
	if (!mp_pHandle)
	{
		DvkLog(NLog::ESeverity_Error, "Session open failed: all {} session handles are in use", NKXSdkHandles::mc_nRecords);
		DvkThrow(NKXSdkHandles::CExceptionTableFull, "All session handles are in use");
	}
}

CKXSDK_Session::~CKXSDK_Session()
{
	// Calls that begin from now on answer 38, and borrowers waiting for a connection are sent away at once.
	NKXSdkHandles::fg_BeginClose(mp_pHandle);
	mp_pPool->f_BeginClose();
	NKXSdkHandles::fg_WaitForCalls(mp_pHandle, fg_DescribeSession(mp_pHandle, mp_Server, mp_Port, mp_Database, mp_Resource));
	// Virtual sessions borrow through this one: none may outlive it.
	mp_pPool->f_CloseVirtualSessions();
	// The worker stops before the link disconnects and the module unloads, so no pass runs against
	// objects being released.
	mp_Worker.f_Stop(true);
	if (mp_pLink)
		fg_Contained("Session close: the server link's disconnect", [&] { mp_pLink->f_Disconnect(); });
	// Clears the TLS state of the closing thread; the worker clears its own at the end of fp_Run.
	CXRSSL::fs_ThreadCleanup();
	mp_pPool->f_Close();
	fp_UnloadImplementation();
	// Deleted only after the module has ended, since the module held the connection the link
	// handed over.
	delete mp_pLink;
	mp_pLink = nullptr;
	fg_WipeString(mp_Password);
	// Closed last, so the record that the waits above use stays valid throughout.
	NKXSdkHandles::fg_Close(mp_pHandle);
}

std::int32_t CKXSDK_Session::f_GetError()
{
	TCScopeLock<TMutual> Lock(mp_OpenStateLock);
	return mp_Error;
}

NStr::CStr CKXSDK_Session::f_GetChannelErrors()
{
	return mp_pLink ? mp_pLink->f_GetChannelErrors() : NStr::CStr();
}

// With _bOnlyIfNoError the first error wins: a TimedOut after ConnectFailed leaves ConnectFailed.
// Without it the error is overwritten. Either way the open counts as finished.
void CKXSDK_Session::fp_Finish(std::int32_t _Error, bool _bOnlyIfNoError)
{
	TCScopeLock<TMutual> Lock(mp_OpenStateLock);
	if (!_bOnlyIfNoError || mp_Error == NKXSdkResult::mc_Success)
		mp_Error = _Error;
	mp_bFinished = 1;
}

std::uint32_t CKXSDK_Session::f_Connect(wchar_t const *_pServer, std::uint32_t _Port, wchar_t const *_pDatabase,
	wchar_t const *_pResource, wchar_t const *_pPassword, std::uint32_t _LoginValue,
	CKXSDK_CallbackRecord const *_pCallback, NThread::CThread *_pPoolThread)
{
	// Without a record the function pointer is cleared, and f_CallClientCallback then answers 0.
	if (_pCallback)
		mp_ClientCallback = *_pCallback;
	else
		mp_ClientCallback = {};
	mp_Server = fg_Utf8(_pServer);
	mp_Database = fg_Utf8(_pDatabase);
	mp_Resource = fg_Utf8(_pResource);
	// The previous clear password is wiped before it is replaced.
	fg_WipeString(mp_Password);
	mp_Password = fg_Utf8(_pPassword);
	mp_Port = _Port;
	// The login carries this digest, not the clear password.
	mp_PasswordDigest = fg_GetStringSHA256(mp_Password);
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		// Reset before the worker starts; a finished flag left from an earlier open would end the
		// wait below at once.
		mp_bFinished = 0;
		mp_bHandedOver = 0;
		mp_Error = NKXSdkResult::mc_Success;
	}
	mp_LoginValue = _LoginValue;
	mp_Worker.f_Start(mc_WorkerStackSize, 0, 0, 0, 0);
	while (!fp_IsOpenFinished())
	{
		// A stop request of the pool thread returns at once, with the worker possibly still
		// running; f_ReconnectAsPoolMember's next call stops it first.
		if (_pPoolThread && _pPoolThread->f_GetState() == NThread::CThread::mc_State_StopRequested)
			return 0;
		Sleep(mc_OpenPollMilliseconds);
	}
	if (f_GetError() != NKXSdkResult::mc_Success)
		return 0;
	// The pool is set up only after a successful login; a failure here replaces the success with
	// PoolUserFailed.
	if (!mp_pPool->f_SetUp(m_PoolSize, mp_Resource, mp_Password))
	{
		fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
		return 0;
	}
	return 1;
}

CKXSDK_Session *CKXSDK_Session::f_MakePoolMember(NStr::CStr const &_UserName, NStr::CStr const &_Password, std::uint32_t _iPool)
{
	// Pooled sessions use the settings without host and a pool size of 0, so they set up no pool
	// of their own.
	CKXSDK_Session *pPooled = fg_NewInModuleHeap<CKXSDK_Session>(mp_DebugMode, fg_SessionSettingsWithoutHost());
	pPooled->mp_bPoolMember = 1;
	pPooled->m_SdkVersion = m_SdkVersion;
	pPooled->m_SdkDirectory = m_SdkDirectory;
	pPooled->m_PoolSize = 0;
	pPooled->mp_Server = mp_Server;
	pPooled->mp_Port = mp_Port;
	pPooled->mp_Database = mp_Database;
	pPooled->mp_Resource = _UserName;
	pPooled->mp_Password = _Password;
	pPooled->mp_PoolIndex = _iPool;
	pPooled->mp_PasswordDigest = mp_PasswordDigest;
	pPooled->mp_LoginValue = mp_LoginValue;
	return pPooled;
}

bool CKXSDK_Session::f_ReconnectAsPoolMember(NThread::CThread &_PoolThread)
{
	// f_Connect starts the worker again, so the running one must be stopped and joined first.
	f_StopWorker();
	// Cleared so that f_ApplyVersionControlRequest sends its request again after this connect.
	mp_bVersionControlRequested = 0;
	mp_VersionControlOption = 1;
	// The module's client callback of a pooled session only wakes its worker (fs_WakeSession).
	CKXSDK_CallbackRecord Record{this, &fs_WakeSession};
	NStr::CWStr Server = fg_Utf16(mp_Server), Database = fg_Utf16(mp_Database);
	NStr::CWStr Resource = fg_Utf16(mp_Resource), Password = fg_Utf16(mp_Password);
	std::uint32_t bConnected = f_Connect(Server.f_GetStr(), mp_Port, Database.f_GetStr(), Resource.f_GetStr(),
		Password.f_GetStr(), mp_LoginValue, &Record, &_PoolThread);
	// Wipes the wide copy of the password; the UTF-8 copy stays in mp_Password for later
	// reconnects.
	fg_WipeString(Password);
	return bConnected != 0;
}

void CKXSDK_Session::f_ApplyVersionControlRequest(NStr::CStr const &_Path)
{
	if (mp_bVersionControlRequested)
		return;
	mp_bVersionControlRequested = 1;
	// The path followed by an underscore and the pool index, so each pooled session gets its own
	// name.
	NStr::CWStr Name = fg_Utf16(NStr::fg_Format("{}_{sj4,sf0}", _Path, mp_PoolIndex));
	fg_CallSlot<NKXSdkSlot::mc_VersionControlInit, std::int32_t>(
		f_GetInterface(), static_cast<void const *>(Name.f_GetStr()), std::int32_t(mp_VersionControlOption));
}

bool CKXSDK_Session::fp_IsOpenFinished()
{
	TCScopeLock<TMutual> Lock(mp_OpenStateLock);
	return mp_bFinished != 0;
}

void CKXSDK_Session::fp_ContainFault(char const *_pWhere, char const *_pWhat)
{
	DvkLog(NLog::ESeverity_Error, "Session worker: {} failed: {}", _pWhere, _pWhat);
	// After the open the session goes on as long as the module and the link allow.
	if (fp_IsOpenFinished())
		return;
	// While the open is under way, a fault fails it as a closed socket. If that report throws too,
	// the open is finished directly with the same result, keeping an earlier error.
	try
	{
		f_OnConnectFailed(CKXC_ServerConnection::EStatus_SocketClosed);
	}
	catch (...)
	{
		fp_Finish(fg_StatusToResult(CKXC_ServerConnection::EStatus_SocketClosed, false, false), true);
	}
}

// The last resort: an exception leaving the worker would end the host process.
template <typename t_FWork>
void CKXSDK_Session::fp_Guarded(char const *_pWhere, t_FWork &&_fWork)
{
	try
	{
		_fWork();
	}
	catch (...)
	{
		fp_ContainFault(_pWhere, fg_CurrentExceptionText().f_GetStr());
	}
}

void CKXSDK_Session::fp_StartLink()
{
	// A link left from an earlier start is disconnected and deleted before the new one is made.
	if (mp_pLink)
	{
		mp_pLink->f_Disconnect();
		delete mp_pLink;
		mp_pLink = nullptr;
	}
	if (FKXSDK_ServerLinkFactory fFactory = fg_GetServerLinkFactory())
	{
		// Strings are copied into the parameters; the settings and the connection wake-up are
		// passed by reference and stay the session's.
		CKXSDK_LinkParameters const Parameters{
			mp_Server, mp_Port, mp_Database, m_SdkDirectory, mp_DebugMode, mp_Settings, mp_ConnectionWakeUp};
		mp_pLink = fFactory(Parameters, *this);
	}
	if (mp_pLink)
		mp_pLink->f_Start();
	else
		f_OnConnectFailed(CKXC_ServerConnection::EStatus_ConnectFailed);
}

void CKXSDK_Session::fp_CheckOpen()
{
	// The flags are copied under the lock, and the module is then asked without holding it.
	std::uint32_t bFinished, bHandedOver;
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		bFinished = mp_bFinished;
		bHandedOver = mp_bHandedOver;
	}
	if (bFinished)
		return;
	if (bHandedOver)
	{
		CKXSdk_Interface *pInterface = f_GetInterface();
		if (pInterface && fg_CallSlot<NKXSdkSlot::mc_LoginState, std::uint32_t>(pInterface) == mc_LoggedIn)
			fp_Finish(NKXSdkResult::mc_Success, true);
		else if (fs_Seconds() - mp_HandOverTime > g_LoginTimeout.load())
			fp_Finish(NKXSdkResult::mc_TimedOut, true);
	}
	else if (!mp_pLink || mp_pLink->f_IsIdle())
		fp_Finish(NKXSdkResult::mc_ConnectionLost, true);
}

void CKXSDK_Session::fp_ProcessPass()
{
	// The module ticks before the link, and the link is processed only while it is busy.
	if (CKXSdk_Interface *pInterface = f_GetInterface())
		fg_CallSlot<NKXSdkSlot::mc_Process, void>(pInterface);
	if (mp_pLink && !mp_pLink->f_IsIdle())
		mp_pLink->f_Process();
	fp_CheckOpen();
}

umint CKXSDK_Session::fp_Run(CSessionThread &_Worker)
{
	// Thread wake-ups (a stop request) and connection wake-ups feed mp_SessionWakeUp, so the
	// single wait below wakes for either of them or the timer.
	NThread::CEventAutoResetAggregate::f_Link(_Worker.m_WakeUpEvent, mp_SessionWakeUp);
	NThread::CEventAutoResetAggregate::f_Link(mp_ConnectionWakeUp, mp_SessionWakeUp);
	fp_Guarded("start", [&] { fp_StartLink(); });

	NTime::CTimerRegistration Timer;
	Timer.f_Register(mp_SessionWakeUp, mc_PassInterval);
	while (!_Worker.f_IsStopping())
	{
		mp_SessionWakeUp.f_Wait();
		// Closes that found no thread to end on are tried again here: a host need not open or close for them.
		NKXSdkHandles::fg_RunWaitingCloses();
		// The module's lock callbacks take this same lock, so other threads cannot enter the
		// interface during a pass; pool processing runs outside it.
		mp_InterfaceLock.f_Lock();
		fp_Guarded("processing", [&] { fp_ProcessPass(); });
		mp_InterfaceLock.f_Unlock();
		fp_Guarded("pool processing", [&]
		{
			CKXSdk_Interface *pInterface = f_GetInterface();
			if (pInterface && mp_bPoolMember)
				fg_CallSlot<NKXSdkSlot::mc_SessionProcess, std::int32_t>(pInterface);
		});
	}
	{
		// A worker stopped before the open finished records Unspecified, so f_Connect's wait still
		// ends.
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		if (!mp_bFinished)
		{
			mp_Error = NKXSdkResult::mc_Unspecified;
			mp_bFinished = 1;
		}
	}
	Timer.f_Clear();
	CXRSSL::fs_ThreadCleanup();
	mp_ConnectionWakeUp.fp_UnlinkOutgoing();
	_Worker.m_WakeUpEvent.fp_UnlinkOutgoing();
	return 0;
}

void CKXSDK_Session::f_OnConnectFailed(CKXC_ServerConnection::EStatus _Status)
{
	bool bRefused = false, bTrustError = false;
	// The link is disconnected before its channel flags are read; they decide between a refused
	// channel, a trust error and the plain status.
	if (mp_pLink)
	{
		mp_pLink->f_Disconnect();
		bRefused = mp_pLink->f_ChannelRefused();
		bTrustError = mp_pLink->f_ChannelTrustError();
	}
	fp_Finish(fg_StatusToResult(_Status, bRefused, bTrustError), false);
}

void CKXSDK_Session::f_OnImplementationReady(NStr::CStr const &_ModulePath)
{
	if (fp_LoadImplementation(_ModulePath))
		mp_pLink->f_SelectDatabase();
	else
	{
		// fp_LoadImplementation has already stored the error; here the open is only marked
		// finished.
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		mp_bFinished = 1;
	}
}

std::uint32_t CKXSDK_Session::fp_LoadImplementation(NStr::CStr const &_ModulePath)
{
	// An earlier module is ended and freed before another is loaded.
	fp_UnloadImplementation();
	auto fFail = [&](std::int32_t _Error) -> std::uint32_t
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		mp_Error = _Error;
		return 0;
	};
	HMODULE hModule = NSys::fg_LoadLibrary(_ModulePath);
	mp_hModule = hModule;
	if (!hModule)
		return fFail(NKXSdkResult::mc_ModuleNotLoadable);
	auto fEntry = reinterpret_cast<FKXSdk_CreateInterface>(
		reinterpret_cast<void *>(GetProcAddress(hModule, "KXSdk_CreateInterface")));
	if (!fEntry)
		return fFail(NKXSdkResult::mc_EntryMissing);
	CKXSdk_Interface *pInterface = fEntry(m_SdkVersion, &m_SdkDirectory);
	if (!pInterface)
		return fFail(NKXSdkResult::mc_ServerTooOld);
	if (fg_FirstMissingSlot(pInterface) >= 0)
	{
		// An interface the runtime cannot use counts as none; the module may still end it when it can.
		if (pInterface->m_pTable && pInterface->m_pTable->m_Slots[NKXSdkSlot::mc_End])
			fg_CallSlot<NKXSdkSlot::mc_End, void>(pInterface);
		return fFail(NKXSdkResult::mc_ServerTooOld);
	}
	// The interface is published only after every slot checks out, and the callback is given after
	// that.
	mp_pInterface.store(pInterface, std::memory_order_release);
	fg_CallSlot<NKXSdkSlot::mc_SetCallback, void>(pInterface, &mp_CallbackPart.m_Callback);
	return 1;
}

void CKXSDK_Session::fp_UnloadImplementation() noexcept
{
	// A module that throws from its end or its unload is still let go: the close runs in a destructor.
	if (CKXSdk_Interface *pInterface = mp_pInterface.exchange(nullptr, std::memory_order_acq_rel))
		fg_Contained("Session close: the module's end", [&] { fg_CallSlot<NKXSdkSlot::mc_End, void>(pInterface); });
	if (void *hModule = std::exchange(mp_hModule, nullptr))
		fg_Contained("Session close: the module's unload", [&] { NSys::fg_FreeLibrary(static_cast<HMODULE>(hModule)); });
}

// The database is selected: the connection goes over to the module with the login.
void CKXSDK_Session::f_OnDatabaseSelected()
{
	CKXSDK_HandOver HandOver = mp_pLink->f_HandOver();
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		// Once this flag is set, fp_CheckOpen stops treating an idle link as lost and waits for
		// the login state or the timeout.
		mp_bHandedOver = 1;
	}
	mp_HandOverTime = fs_Seconds();
	CKXSdk_Interface *pInterface = f_GetInterface();
	fg_CallSlot<NKXSdkSlot::mc_TakeCipher, void>(pInterface, HandOver.m_pCipher);

	auto const &S = mp_Settings;
	// An empty extra list (count 0); the block's pointers refer to these locals and the settings,
	// valid only during the login call.
	void const *ExtraData[1] = {};
	std::uint32_t ExtraLengths[1] = {};
	CKXSDK_LoginBlock Block{};
	Block.m_pHost = fs_TextOrNull(HandOver.m_HostText);
	Block.m_Certificate = fs_Buffer(S.m_Certificate);
	Block.m_PrivateKey = fs_Buffer(S.m_PrivateKey);
	Block.m_RevocationList = fs_Buffer(S.m_CRL);
	Block.m_Trusted = fs_Buffer(S.m_CACertificate);
	Block.m_pTrustedDirectory = fs_TextOrNull(S.m_CADirectory);
	Block.m_pRevocationDirectory = fs_TextOrNull(S.m_CRLDirectory);
	Block.m_Flags = S.m_Options;
	Block.m_VerifyDepth = S.m_VerifyDepth;
	Block.m_pExtraData = ExtraData;
	Block.m_pExtraLengths = ExtraLengths;
	Block.m_nExtra = 0;
	Block.m_Protocol = mc_LoginProtocol;
	NStr::CWStr Resource = fg_Utf16(mp_Resource);
	std::int32_t Result = fg_CallSlot<NKXSdkSlot::mc_Login, std::int32_t>(pInterface, HandOver.m_pSocket,
		Resource.f_GetStr(), static_cast<void const *>(mp_PasswordDigest.m_Bytes), mp_LoginValue,
		static_cast<CKXSDK_LoginBlock const *>(&Block));
	// The link's socket and cipher objects are destroyed here, after the login call, whenever the
	// link supplied a destroy function.
	if (HandOver.m_pCipher && HandOver.m_fDestroyCipher)
		HandOver.m_fDestroyCipher(HandOver.m_pCipher);
	if (HandOver.m_pSocket && HandOver.m_fDestroySocket)
		HandOver.m_fDestroySocket(HandOver.m_pSocket);
	// A module that refuses the login at once would otherwise leave the open waiting for a login that never comes.
	if (Result != NKXSdkResult::mc_Success)
		fp_Finish(NKXSdkResult::mc_Unspecified, true);
}

void CKXSDK_Session::f_OnDisconnect(std::uint32_t _Reason)
{
	// Overwrites any earlier error and marks the open finished, including after a successful
	// login.
	fp_Finish(fg_DisconnectReasonToResult(_Reason), false);
}

std::uint64_t CKXSDK_Session::f_CallClientCallback(std::uint64_t _A, std::uint64_t _B, std::uint64_t _C)
{
	if (!mp_ClientCallback.m_pFunction)
		return 0;
	// The host's function may close this session: the thread is inside it until the function returns. A close
	// made elsewhere waits for the function before it ends the module, whatever thread the module called from.
	NKXSdkHandles::CCallbackStay Stay(NKXSdkHandles::fg_Record(mp_pHandle));
	if (!Stay.f_IsOpen())
		return 0;
	return mp_ClientCallback.m_pFunction(mp_ClientCallback.m_pContext, _A, _B, _C);
}

void CKXSDK_Session::f_CloseFromModule()
{
	// Ignored for pooled sessions and for sessions not yet handed to the host.
	if (mp_bPoolMember || !mp_bHeldByHost.load(std::memory_order_acquire))
		return;
	NKXSdkHandles::CCallbackStay Stay(NKXSdkHandles::fg_Record(mp_pHandle));
	// Goes on only when fg_BeginClose claims the close; the pool is then closed to borrowers and
	// the claimed close is passed to the handle table.
	if (Stay.f_IsOpen() && NKXSdkHandles::fg_BeginClose(mp_pHandle))
	{
		f_OnCloseClaimed();
		NKXSdkHandles::fg_CloseClaimed(mp_pHandle);
	}
}

void CKXSDK_Session::f_OnCloseClaimed() noexcept
{
	mp_pPool->f_BeginClose();
}

CKXSDK_ConnectionStrings *CKXSDK_Session::f_GetConnectionStrings(CKXSDK_ConnectionStrings *o_pStrings)
{
	// Kept in members so the returned pointers stay valid after the call: port 50256 gives "host",
	// port 50300 gives "host:50300".
	if (mp_Port == mc_DefaultPort)
		mp_ConnectionStrings[0] = mp_Server;
	else
		mp_ConnectionStrings[0] = NStr::fg_Format("{}:{}", mp_Server, mp_Port);
	mp_ConnectionStrings[1] = mp_Resource;
	mp_ConnectionStrings[2] = mp_Database;
	o_pStrings->m_pServer = mp_ConnectionStrings[0].f_GetStr();
	o_pStrings->m_pResource = mp_ConnectionStrings[1].f_GetStr();
	o_pStrings->m_pDatabase = mp_ConnectionStrings[2].f_GetStr();
	return o_pStrings;
}

NStr::CStr fg_DescribeLogin(NStr::CStr const &_Server, NStr::CStr const &_Port, NStr::CStr const &_Database, NStr::CStr const &_Resource)
{
	return NStr::fg_Format("server \"{}\", {}, database \"{}\", resource \"{}\"", _Server, _Port, _Database, _Resource);
}

NStr::CStr fg_DescribeLogin(NStr::CStr const &_Server, std::uint32_t _Port, NStr::CStr const &_Database, NStr::CStr const &_Resource)
{
	return fg_DescribeLogin(_Server, NStr::fg_Format("port {}", _Port), _Database, _Resource);
}

NStr::CStr fg_DescribeSession(CKXSDK_SessionHandle const *_pHandle, NStr::CStr const &_Server, std::uint32_t _Port,
	NStr::CStr const &_Database, NStr::CStr const &_Resource) noexcept
{
	// noexcept: a formatting failure such as an allocation gives an empty text instead of a throw.
	try
	{
		return NStr::fg_Format("session 0x{nfh} ({})", umint(_pHandle), fg_DescribeLogin(_Server, _Port, _Database, _Resource));
	}
	catch (...)
	{
		return NStr::CStr();
	}
}

NStr::CStr fg_NormalizeSdkDirectory(wchar_t const *_pDirectory)
{
	// "C:\Sdk\" becomes "C:/Sdk/" in place and then "C:/Sdk"; only one trailing "/" is removed,
	// and the program directory fallback is trimmed the same way.
	NStr::CStr Directory = fg_Utf8(_pDirectory);
	if (!Directory.f_IsEmpty())
	{
		char *pChars = const_cast<char *>(Directory.f_GetWriteBuffer(Directory.f_GetLen()));
		for (char *pChar = pChars; *pChar; ++pChar)
		{
			if (*pChar == '\\')
				*pChar = '/';
		}
	}
	if (Directory.f_IsEmpty())
		Directory = NSys::fg_GetProgramDirectory();
	mint Length = Directory.f_GetLen();
	if (Length > 0 && Directory.f_GetStr()[Length - 1] == '/')
		Directory = Directory.f_Left(Length - 1);
	return Directory;
}

CXRSSL::CSettings fg_SessionSettingsWithoutHost()
{
	// Options and verify depth are zeroed, and every other field keeps its default.
	CXRSSL::CSettings Settings;
	Settings.m_Options = 0;
	Settings.m_VerifyDepth = 0;
	Settings.m_Protocol = mc_ProtocolTls12Only;
	return Settings;
}
