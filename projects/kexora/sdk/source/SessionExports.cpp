// The exports with logic of their own: opening and closing sessions and virtual sessions, session locks, freeing
// objects, the version-control request and freeing memory handed to the host.
#include "projects/kexora/sdk/source/Exports.h"

#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/StrOps.h"
#include "projects/kexora/sdk/source/InterfaceCall.h"
#include "projects/kexora/sdk/source/ModuleHeap.h"
#include "projects/kexora/sdk/source/OpenArguments.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"
#include "projects/kexora/sdk/source/Session.h"
#include "projects/kexora/sdk/source/SessionPool.h"
#include "projects/kexora/sdk/source/ThreadInside.h"
#include "projects/kexora/sdk/source/VirtualSession.h"

#include <cstring>

using namespace NDvk;

namespace
{
	constexpr std::uint32_t mc_FirstVersionWithCertificateText = 0x7003;
	// The TLS option bits a host may set.
	constexpr std::uint32_t mc_SettingsFlagsMask = 0x3F;

	void fs_CopyBuffer(CXRSSL::CBytes &o_Bytes, void const *_pData, std::uint32_t _Length)
	{
		if (!_pData)
			return;
		o_Bytes.f_SetLen(_Length);
		if (_Length)
			std::memcpy(o_Bytes.f_GetArray(), _pData, _Length);
	}

	CXRSSL::CSettings fs_SettingsFrom(CKXSDK_ConnectionSettings const *_pSettings)
	{
		CXRSSL::CSettings Settings = fg_SessionSettingsWithoutHost();
		if (_pSettings)
		{
			Settings.m_CADirectory = fg_Utf8(_pSettings->m_pTrustedDirectory);
			Settings.m_CRLDirectory = fg_Utf8(_pSettings->m_pRevocationDirectory);
			Settings.m_VerifyDepth = _pSettings->m_VerifyDepth;
			fs_CopyBuffer(Settings.m_Certificate, _pSettings->m_pCertificate, _pSettings->m_CertificateLength);
			fs_CopyBuffer(Settings.m_PrivateKey, _pSettings->m_pPrivateKey, _pSettings->m_PrivateKeyLength);
			fs_CopyBuffer(Settings.m_CRL, _pSettings->m_pRevocationList, _pSettings->m_RevocationListLength);
			fs_CopyBuffer(Settings.m_CACertificate, _pSettings->m_pTrusted, _pSettings->m_TrustedLength);
			Settings.m_Options = _pSettings->m_Flags & mc_SettingsFlagsMask;
		}
		return Settings;
	}

	void fs_SetError(std::int32_t *o_pError, std::int32_t _Error)
	{
		if (o_pError)
			*o_pError = _Error;
	}

	// A session whose open failed or threw: its worker is stopped and it is destroyed. A failure here leaves the
	// session as it is rather than ending the host.
	void fs_DestroyFailedSession(CKXSDK_Session *_pSession) noexcept
	{
		try
		{
			_pSession->f_StopWorker();
			CKXSDK_SessionHandle *pHandle = _pSession->f_GetHandle();
			pHandle->m_pTable->m_pDestroy(pHandle);
		}
		catch (...)
		{
		}
	}

	// Every open leaves a line in the host's log: a result number alone does not say which server or login failed.
	void fs_LogOpenLine(std::int32_t _Error, NStr::CStr const &_Session)
	{
		if (_Error == NKXSdkResult::mc_Success)
			DvkLog(NLog::ESeverity_Info, "Session opened: {}", _Session);
		else
		{
			char const *pName = NKXSdkResult::fg_ResultName(_Error);
			DvkLog(NLog::ESeverity_Error, "Session open failed with {} ({}): {}", _Error, pName ? pName : "unnamed", _Session);
		}
	}

	// A failure thrown inside the library adds its reason.
	void fs_LogOpen(std::int32_t _Error, wchar_t const *_pServer, std::uint32_t _Port, wchar_t const *_pDatabase,
		wchar_t const *_pResource, NStr::CStr const &_Reason = {}) noexcept
	{
		try
		{
			NStr::CStr Session = fg_DescribeLogin(fg_Utf8(_pServer), _Port, fg_Utf8(_pDatabase), fg_Utf8(_pResource));
			fs_LogOpenLine(_Error, _Reason.f_IsEmpty() ? Session : NStr::fg_Format("{}: {}", Session, _Reason));
		}
		catch (...)
		{
			// The open's answer stands without its line.
		}
	}

	// The numbers an open checks before it makes anything.
	struct COpenNumbers
	{
		std::uint32_t m_DebugMode;
		std::uint32_t m_Port;
		std::uint32_t m_PoolSize;
		std::uint32_t m_nHandlesFree;
	};

	// Why the open refused: the argument and what the library takes.
	NStr::CStr fs_RefusalReason(std::int32_t _Error, COpenNumbers const &_Numbers)
	{
		switch (_Error)
		{
		case NKXSdkResult::mc_Deprecated: return "debug mode 2 is deprecated";
		case NKXSdkResult::mc_DebugModeInvalid: return NStr::fg_Format("debug mode {} is none of 0, 1 and 2", _Numbers.m_DebugMode);
		case NKXSdkResult::mc_PortInvalid: return NStr::fg_Format("{} is outside the ports 1 to {}", _Numbers.m_Port, mc_HighestPort);
		case NKXSdkResult::mc_PoolTooLarge:
			return NStr::fg_Format("a pool of {} connections needs {} session handles, {} are free", _Numbers.m_PoolSize,
				std::uint64_t(_Numbers.m_PoolSize) + 1, _Numbers.m_nHandlesFree);
		default: return NStr::CStr();
		}
	}

	// A refused port was never used: the line does not name it as the session's port.
	void fs_LogRefusedOpen(std::int32_t _Error, COpenNumbers const &_Numbers, wchar_t const *_pServer, wchar_t const *_pDatabase,
		wchar_t const *_pResource) noexcept
	{
		try
		{
			NStr::CStr Port =
				_Error == NKXSdkResult::mc_PortInvalid ? NStr::CStr("no port") : NStr::fg_Format("port {}", _Numbers.m_Port);
			NStr::CStr Session = fg_DescribeLogin(fg_Utf8(_pServer), Port, fg_Utf8(_pDatabase), fg_Utf8(_pResource));
			fs_LogOpenLine(_Error, NStr::fg_Format("{}; {}, nothing was sent", Session, fs_RefusalReason(_Error, _Numbers)));
		}
		catch (...)
		{
			// The open's answer stands without its line.
		}
	}

	NStr::CStr fs_ReasonOf(NException::CExceptionBase const &_Exception) noexcept
	{
		try
		{
			return _Exception.f_GetErrorStrNonTracked().f_GetStr();
		}
		catch (...)
		{
			return {};
		}
	}

	wchar_t *fs_CopyForHost(NStr::CStr const &_Text)
	{
		NStr::CWStr Wide = fg_Utf16(_Text);
		umint Count = umint(Wide.f_GetLen()) + 1;
		umint Size = Count * sizeof(wchar_t);
		auto *pCopy = static_cast<wchar_t *>(NMem::fg_Alloc(Size));
		std::memcpy(pCopy, Wide.f_GetStr(), Count * sizeof(wchar_t));
		return pCopy;
	}
}

extern "C" {
	// Nothing thrown leaves an export: the host would end. A throw answers 12 unless the open had failed already.
	CKXSDK_SessionHandle *QVTSdk_SessionOpen(std::int32_t *o_pError, wchar_t const *_pServer, std::uint32_t _Port,
		wchar_t const *_pDatabase, wchar_t const *_pResource, wchar_t const *_pPassword, std::uint32_t _LoginValue,
		CKXSDK_CallbackRecord const *_pCallback, std::uint32_t _SdkVersion, std::uint32_t _DebugMode,
		std::uint32_t _PoolSize, wchar_t const *_pSdkDirectory, CKXSDK_ConnectionSettings const *_pSettings,
		wchar_t **o_ppCertificateText)
	{
		std::int32_t Error = NKXSdkResult::mc_Unspecified;
		NStr::CStr Reason;
		CKXSDK_Session *pSession = nullptr;
		NKXSdkHandles::fg_RunWaitingCloses();
		try
		{
			COpenNumbers const Numbers{_DebugMode, _Port, _PoolSize, NKXSdkHandles::fg_CountFree()};
			if (std::int32_t Refused = fg_RefuseOpenArguments(_DebugMode, _Port, _PoolSize, Numbers.m_nHandlesFree))
			{
				fs_LogRefusedOpen(Refused, Numbers, _pServer, _pDatabase, _pResource);
				fs_SetError(o_pError, Refused);
				return nullptr;
			}
			CXRSSL::fs_EnsureInit();
			NStr::CStr Directory = fg_NormalizeSdkDirectory(_pSdkDirectory);
			pSession = fg_NewInModuleHeap<CKXSDK_Session>(_DebugMode, fs_SettingsFrom(_pSettings));
			pSession->m_SdkVersion = _SdkVersion;
			pSession->m_PoolSize = _PoolSize;
			pSession->m_SdkDirectory = Directory;
			if (pSession->f_Connect(_pServer, _Port, _pDatabase, _pResource, _pPassword, _LoginValue, _pCallback, nullptr))
			{
				fs_LogOpen(NKXSdkResult::mc_Success, _pServer, _Port, _pDatabase, _pResource);
				fs_SetError(o_pError, NKXSdkResult::mc_Success);
				return pSession->f_GiveToHost();
			}
			pSession->f_StopWorker();
			Error = pSession->f_GetError();
			if (_SdkVersion >= mc_FirstVersionWithCertificateText && o_ppCertificateText)
				*o_ppCertificateText = fs_CopyForHost(pSession->f_GetChannelErrors());
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			Reason = fs_ReasonOf(_Exception);
		}
		catch (...)
		{
		}
		if (pSession)
			fs_DestroyFailedSession(pSession);
		fs_LogOpen(Error, _pServer, _Port, _pDatabase, _pResource, Reason);
		fs_SetError(o_pError, Error);
		return nullptr;
	}

	std::int32_t QVTSdk_SessionClose(CKXSDK_SessionHandle *_pHandle)
	{
		// Only the first close of a handle closes it; the destruction waits for the calls under way, a close from
		// inside the session waits for the calling thread to leave it, and one from inside another session ends on
		// a thread of the library (ThreadInside.h).
		NKXSdkHandles::fg_RunWaitingCloses();
		if (!_pHandle || !NKXSdkHandles::fg_BeginClose(_pHandle))
			return NKXSdkResult::mc_NoSession;
		// The claimer alone reads the record now: its kind is still the handle's.
		if (_pHandle->m_Kind == CKXSDK_SessionHandle::mc_KindReal)
			CKXSDK_Session::fs_FromHandle(_pHandle)->f_OnCloseClaimed();
		NKXSdkHandles::fg_CloseClaimed(_pHandle);
		return NKXSdkResult::mc_Success;
	}

	std::int32_t QVTSdk_MemoryFree(void *_pMemory)
	{
		try
		{
			NMem::fg_Free(_pMemory);
			return NKXSdkResult::mc_Success;
		}
		catch (...)
		{
			return NKXSdkResult::mc_Unspecified;
		}
	}

	CKXSDK_SessionHandle *QVTSdk_SessionOpenVirtual(CKXSDK_SessionHandle *_pHandle)
	{
		if (!_pHandle)
			return nullptr;
		return CKXSDK_VirtualSession::fs_Open(_pHandle);
	}

	std::int32_t QVTSdk_SessionLock(CKXSDK_SessionHandle *_pHandle, void *_pLockOut)
	{
		return fg_WithInterface(_pHandle,
			[&](CKXSdk_Interface *_pInterface)
			{
				std::int32_t Result = fg_CallSlot<NKXSdkSlot::mc_SessionLock, std::int32_t>(_pInterface, _pLockOut);
				if (Result == NKXSdkResult::mc_Success && _pHandle->m_Kind == CKXSDK_SessionHandle::mc_KindVirtual && _pLockOut)
					CKXSDK_VirtualSession::fs_FromHandle(_pHandle)->f_AddHeldLock(*static_cast<void **>(_pLockOut));
				return Result;
			});
	}

	std::int32_t QVTSdk_ObjectFree(CKXSDK_SessionHandle *_pHandle, void *_pObject, void *_pFreedOut)
	{
		return fg_WithInterface(_pHandle,
			[&](CKXSdk_Interface *_pInterface)
			{
				std::uint32_t bFreed = 0;
				std::int32_t Result =
					fg_CallSlot<NKXSdkSlot::mc_ObjectFree, std::int32_t>(_pInterface, _pObject, static_cast<void *>(&bFreed));
				if (bFreed && _pHandle->m_Kind == CKXSDK_SessionHandle::mc_KindVirtual)
					CKXSDK_VirtualSession::fs_FromHandle(_pHandle)->f_RemoveNewestHeldLock(_pObject);
				if (_pFreedOut)
					*static_cast<std::uint32_t *>(_pFreedOut) = bFreed;
				return Result;
			});
	}

	std::int32_t QVTSdk_VersionControlInit(CKXSDK_SessionHandle *_pHandle, wchar_t const *_pPath, std::int32_t _Option)
	{
		if (!_pHandle)
			return NKXSdkResult::mc_NoSession;
		// The kind is read while the handle is held: a closed record's kind is no longer the handle's.
		NKXSdkHandles::CHandleCall Call(_pHandle);
		if (!Call.f_IsOpen())
			return NKXSdkResult::mc_NoSession;
		if (_pHandle->m_Kind == CKXSDK_SessionHandle::mc_KindVirtual)
			return NKXSdkResult::mc_VirtualRefused;
		return fg_WithInterface(_pHandle,
			[&](CKXSdk_Interface *_pInterface)
			{
				std::int32_t Result = fg_CallSlot<NKXSdkSlot::mc_VersionControlInit, std::int32_t>(_pInterface, _pPath, _Option);
				// Not yet available: the request stands and is made again on the pooled connections.
				if (Result == NKXSdkResult::mc_Success || Result == NKXSdkResult::mc_NotYetAvailable)
					CKXSDK_Session::fs_FromHandle(_pHandle)->f_GetPool().f_SetVersionControlRequest(_pPath, std::uint32_t(_Option));
				return Result;
			});
	}
}
