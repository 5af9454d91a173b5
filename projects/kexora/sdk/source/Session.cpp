#include "projects/kexora/sdk/source/Session.h"

#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"

#include <windows.h>

#include <cstring>

using namespace NDvk;
using NThread::TCScopeLock;
using NThread::TMutual;

namespace
{
	constexpr std::uint32_t mc_LoggedIn = 6;
	constexpr std::uint32_t mc_DefaultPort = 50256;

	std::atomic<FKXSDK_ServerLinkFactory> g_fServerLinkFactory{nullptr};
	// The stage time-out of the road to the server also bounds the wait for the module's login.
	std::atomic<double> g_LoginTimeout{20.0};

	CKXSdk_Interface *fs_AcquireReal(CKXSDK_SessionHandle *_pHandle)
	{
		return CKXSDK_Session::fs_FromHandle(_pHandle)->f_GetInterface();
	}
	void fs_ReleaseReal(CKXSDK_SessionHandle *)
	{
	}
	void fs_DestroyReal(CKXSDK_SessionHandle *_pHandle)
	{
		CKXSDK_Session *pSession = CKXSDK_Session::fs_FromHandle(_pHandle);
		pSession->~CKXSDK_Session();
		NMem::fg_Free(pSession);
	}
	constexpr CKXSDK_SessionHandleTable gc_RealHandleTable = {&fs_AcquireReal, &fs_ReleaseReal, &fs_DestroyReal};

	CKXSDK_Session &fs_Session(CKXSDK_SessionCallback *_pCallback)
	{
		return *reinterpret_cast<CKXSDK_Session::CCallbackPart *>(_pCallback)->m_pSession;
	}
	void fs_CallbackDestroy(CKXSDK_SessionCallback *_pCallback)
	{
		fs_DestroyReal(fs_Session(_pCallback).f_GetHandle());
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
	std::uint64_t *fs_CallbackEmpty(CKXSDK_SessionCallback *, std::uint64_t *o_pValue)
	{
		*o_pValue = 0;
		return o_pValue;
	}
	constexpr CKXSDK_SessionCallbackTable gc_CallbackTable = {&fs_CallbackDestroy, &fs_CallbackNothing,
		&fs_CallbackDisconnect, &fs_CallbackWake, &fs_CallbackLock, &fs_CallbackUnlock, &fs_CallbackClient,
		&fs_CallbackStrings, &fs_CallbackEmpty};

	double fs_Seconds()
	{
		NTime::CClock &Clock = NTime::fg_GetClock();
		Clock.f_Start();
		return double(Clock.f_GetTicks()) / Clock.f_GetFrequencyDouble();
	}

	CKXSDK_LoginBlock::CBuffer fs_Buffer(CXRSSL::CBytes const &_Bytes)
	{
		if (_Bytes.f_IsEmpty())
			return {nullptr, 0};
		return {_Bytes.f_GetArray(), std::uint32_t(_Bytes.f_GetLen())};
	}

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

void CKXSDK_Session::fs_SetLoginTimeout(double _Seconds)
{
	g_LoginTimeout.store(_Seconds);
}

CKXSDK_Session::CKXSDK_Session(std::uint32_t _DebugMode, CXRSSL::CSettings const &_Settings)
	: m_DebugMode(_DebugMode), m_Settings(_Settings)
{
	m_CallbackPart.m_Callback.m_pTable = &gc_CallbackTable;
	m_CallbackPart.m_pSession = this;
	mp_pHandle = NKXSdkHandles::fg_Open(&gc_RealHandleTable, CKXSDK_SessionHandle::mc_KindReal, this);
	if (!mp_pHandle)
		throw std::bad_alloc();
}

CKXSDK_Session::~CKXSDK_Session()
{
	// Virtual sessions borrow through this one: none may outlive it.
	f_CloseVirtualSessions();
	mp_Worker.f_Stop(true);
	if (mp_pLink)
		mp_pLink->f_Disconnect();
	CXRSSL::fs_ThreadCleanup();
	fp_DestroyPool();
	fp_UnloadImplementation();
	delete mp_pLink;
	mp_pLink = nullptr;
	fg_WipeString(m_Password);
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

void CKXSDK_Session::fp_Finish(std::int32_t _Error, bool _bOnlyIfNoError)
{
	TCScopeLock<TMutual> Lock(mp_OpenStateLock);
	if (!_bOnlyIfNoError || mp_Error == 0)
		mp_Error = _Error;
	mp_bFinished = 1;
}

std::uint32_t CKXSDK_Session::f_Connect(wchar_t const *_pServer, std::uint32_t _Port, wchar_t const *_pDatabase,
	wchar_t const *_pResource, wchar_t const *_pPassword, std::uint32_t _LoginValue,
	CKXSDK_CallbackRecord const *_pCallback, CPoolThread *_pPoolThread)
{
	if (_pCallback)
		mp_ClientCallback = *_pCallback;
	else
		mp_ClientCallback = {};
	m_Server = fg_Utf8(_pServer);
	m_Database = fg_Utf8(_pDatabase);
	m_Resource = fg_Utf8(_pResource);
	fg_WipeString(m_Password);
	m_Password = fg_Utf8(_pPassword);
	m_Port = _Port;
	m_PasswordDigest = fg_GetStringSHA256(m_Password);
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		mp_bFinished = 0;
		mp_bHandedOver = 0;
		mp_Error = 0;
	}
	m_LoginValue = _LoginValue;
	mp_Worker.f_Start(0x8000, 0, 0, 0, 0);
	for (;;)
	{
		{
			TCScopeLock<TMutual> Lock(mp_OpenStateLock);
			if (mp_bFinished)
				break;
		}
		if (_pPoolThread && _pPoolThread->f_GetState() == NThread::CThread::mc_State_StopRequested)
			return 0;
		Sleep(500);
	}
	if (f_GetError() != 0)
		return 0;
	mp_bNoPool = m_PoolSize == 0 ? 1 : 0;
	if (m_PoolSize > 0)
	{
		if (!fp_SetUpPool())
			return 0;
		mp_pPoolThread->f_Start(0x8000, 0, 0, 0, 0);
	}
	return 1;
}

umint CKXSDK_Session::CWorker::f_Run()
{
	return m_Session.fp_Run();
}

umint CKXSDK_Session::fp_Run()
{
	// The connection status of a closed or failed socket.
	constexpr std::uint32_t c_SocketFailed = 4;
	// Last resort: nothing may leave this thread (it would end the host process). A fault before the open finished
	// fails the open as a failed socket; after it, the session goes on as long as the module and the link allow.
	auto fContainFault = [&](char const *_pWhere, char const *_pWhat)
	{
		DvkLog(NLog::ESeverity_Error, "Session worker: {} failed: {}", _pWhere, _pWhat);
		bool bOpen;
		{
			TCScopeLock<TMutual> Lock(mp_OpenStateLock);
			bOpen = !mp_bFinished;
		}
		if (!bOpen)
			return;
		try
		{
			fp_OnConnectFailed(c_SocketFailed);
		}
		catch (...)
		{
			fp_Finish(fg_StatusToResult(c_SocketFailed, false, false), true);
		}
	};
	auto fGuarded = [&](char const *_pWhere, auto &&_fWork)
	{
		try
		{
			_fWork();
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			fContainFault(_pWhere, _Exception.f_GetErrorStr().f_GetStr());
		}
		catch (std::exception const &_Exception)
		{
			fContainFault(_pWhere, _Exception.what());
		}
		catch (...)
		{
			fContainFault(_pWhere, "unknown exception");
		}
	};

	NThread::CEventAutoResetAggregate::f_Link(mp_Worker.m_WakeUpEvent, m_SessionWakeUp);
	NThread::CEventAutoResetAggregate::f_Link(mp_ConnectionWakeUp, m_SessionWakeUp);
	fGuarded("start", [&]
	{
		if (mp_pLink)
		{
			mp_pLink->f_Disconnect();
			delete mp_pLink;
			mp_pLink = nullptr;
		}
		if (FKXSDK_ServerLinkFactory fFactory = fg_GetServerLinkFactory())
			mp_pLink = fFactory(*this);
		if (mp_pLink)
			mp_pLink->f_Start();
		else
			fp_OnConnectFailed(NKXSdkStatus::mc_ConnectFailed);
	});

	NTime::CTimerRegistration Timer;
	Timer.f_Register(m_SessionWakeUp, double(0.05f));
	while (mp_Worker.f_GetState() != NThread::CThread::mc_State_StopRequested)
	{
		m_SessionWakeUp.f_Wait();
		m_InterfaceLock.f_Lock();
		fGuarded("processing", [&]
		{
			CKXSdk_Interface *pInterface = f_GetInterface();
			if (pInterface)
				fg_CallSlot<NKXSdkSlot::mc_Process, void>(pInterface);
			if (mp_pLink && !mp_pLink->f_IsIdle())
				mp_pLink->f_Process();
			std::uint32_t bFinished, bHandedOver;
			{
				TCScopeLock<TMutual> Lock(mp_OpenStateLock);
				bFinished = mp_bFinished;
				bHandedOver = mp_bHandedOver;
			}
			if (!bFinished)
			{
				if (bHandedOver)
				{
					pInterface = f_GetInterface();
					if (pInterface && fg_CallSlot<NKXSdkSlot::mc_LoginState, std::uint32_t>(pInterface) == mc_LoggedIn)
						fp_Finish(0, true);
					else if (fs_Seconds() - mp_HandOverTime > g_LoginTimeout.load())
						fp_Finish(NKXSdkResult::mc_TimedOut, true);
				}
				else if (!mp_pLink || mp_pLink->f_IsIdle())
					fp_Finish(NKXSdkResult::mc_IdleBeforeHandOver, true);
			}
		});
		m_InterfaceLock.f_Unlock();
		fGuarded("pool processing", [&]
		{
			CKXSdk_Interface *pInterface = f_GetInterface();
			if (pInterface && m_bPoolMember)
				fg_CallSlot<NKXSdkSlot::mc_SessionProcess, std::int32_t>(pInterface);
		});
	}
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		if (!mp_bFinished)
		{
			mp_Error = NKXSdkResult::mc_Disconnected;
			mp_bFinished = 1;
		}
	}
	Timer.f_Clear();
	CXRSSL::fs_ThreadCleanup();
	mp_ConnectionWakeUp.fp_UnlinkOutgoing();
	mp_Worker.m_WakeUpEvent.fp_UnlinkOutgoing();
	return 0;
}

void CKXSDK_Session::fp_OnConnectFailed(std::uint32_t _Status)
{
	bool bRefused = false, bTrustError = false;
	if (mp_pLink)
	{
		mp_pLink->f_Disconnect();
		bRefused = mp_pLink->f_ChannelRefused();
		bTrustError = mp_pLink->f_ChannelTrustError();
	}
	fp_Finish(fg_StatusToResult(_Status, bRefused, bTrustError), false);
}

void CKXSDK_Session::fp_OnImplementationReady(NStr::CStr const &_ModulePath)
{
	if (fp_LoadImplementation(_ModulePath))
		mp_pLink->f_SelectDatabase();
	else
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		mp_bFinished = 1;
	}
}

void CKXSDK_Session::fp_OnDatabaseSelected()
{
	fp_Login();
}

std::uint32_t CKXSDK_Session::fp_LoadImplementation(NStr::CStr const &_ModulePath)
{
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
		return fFail(NKXSdkResult::mc_NullInterface);
	mp_pInterface.store(pInterface, std::memory_order_release);
	fg_CallSlot<NKXSdkSlot::mc_SetCallback, void>(pInterface, f_GetCallback());
	return 1;
}

void CKXSDK_Session::fp_UnloadImplementation()
{
	if (CKXSdk_Interface *pInterface = mp_pInterface.exchange(nullptr, std::memory_order_acq_rel))
		fg_CallSlot<NKXSdkSlot::mc_End, void>(pInterface);
	if (mp_hModule)
	{
		NSys::fg_FreeLibrary(static_cast<HMODULE>(mp_hModule));
		mp_hModule = nullptr;
	}
}

void CKXSDK_Session::fp_Login()
{
	CKXSDK_HandOver HandOver = mp_pLink->f_HandOver();
	{
		TCScopeLock<TMutual> Lock(mp_OpenStateLock);
		mp_bHandedOver = 1;
	}
	mp_HandOverTime = fs_Seconds();
	CKXSdk_Interface *pInterface = f_GetInterface();
	fg_CallSlot<NKXSdkSlot::mc_TakeCipher, void>(pInterface, HandOver.m_pCipher);

	auto const &S = m_Settings;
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
	Block.m_Protocol = 1;
	NStr::CWStr Resource = fg_Utf16(m_Resource);
	std::int32_t Result = fg_CallSlot<NKXSdkSlot::mc_Login, std::int32_t>(pInterface, HandOver.m_pSocket,
		Resource.f_GetStr(), static_cast<void const *>(m_PasswordDigest.m_Bytes), m_LoginValue,
		static_cast<CKXSDK_LoginBlock const *>(&Block));
	if (HandOver.m_pCipher && HandOver.m_fDestroyCipher)
		HandOver.m_fDestroyCipher(HandOver.m_pCipher);
	if (HandOver.m_pSocket && HandOver.m_fDestroySocket)
		HandOver.m_fDestroySocket(HandOver.m_pSocket);
	// A module that refuses the login at once would otherwise leave the open waiting for a login that never comes.
	if (Result != 0)
		fp_Finish(NKXSdkResult::mc_Disconnected, true);
}

void CKXSDK_Session::f_OnDisconnect(std::uint32_t _Reason)
{
	fp_Finish(fg_DisconnectReasonToResult(_Reason), false);
}

std::uint64_t CKXSDK_Session::f_CallClientCallback(std::uint64_t _A, std::uint64_t _B, std::uint64_t _C)
{
	if (!mp_ClientCallback.m_pFunction)
		return 0;
	return mp_ClientCallback.m_pFunction(mp_ClientCallback.m_pContext, _A, _B, _C);
}

CKXSDK_ConnectionStrings *CKXSDK_Session::f_GetConnectionStrings(CKXSDK_ConnectionStrings *o_pStrings)
{
	if (m_Port == mc_DefaultPort)
		mp_ConnectionStrings[0] = m_Server;
	else
		mp_ConnectionStrings[0] = NStr::fg_Format("{}:{}", m_Server, m_Port);
	mp_ConnectionStrings[1] = m_Resource;
	mp_ConnectionStrings[2] = m_Database;
	o_pStrings->m_pServer = mp_ConnectionStrings[0].f_GetStr();
	o_pStrings->m_pResource = mp_ConnectionStrings[1].f_GetStr();
	o_pStrings->m_pDatabase = mp_ConnectionStrings[2].f_GetStr();
	return o_pStrings;
}
