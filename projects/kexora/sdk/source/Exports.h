#pragma once
// The exported C functions of the SDK library. Each takes a session handle first and returns a 32-bit result
// (0 success, 38 when the handle gives no implementation interface); the forwarders hand their arguments unchanged
// to their slot of the implementation interface. No C++ exception leaves any of them: one thrown inside answers 12
// (38 while acquiring the interface, 37 while setting up the pool, null from the opens).
#include "projects/kexora/sdk/source/SdkInterface.h"

extern "C" {
#define QVTSDK_ON_FORWARD(s, n, t, p, a) std::int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p));
#define QVTSDK_ON_OWN(s, n, t, p, a) std::int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p));
#include "projects/kexora/sdk/source/ForEachExport.h"

	// Opens a session (see the session object); null on failure with the error in *o_pError when given.
	CKXSDK_SessionHandle *QVTSdk_SessionOpen(std::int32_t *o_pError, wchar_t const *_pServer, std::uint32_t _Port,
		wchar_t const *_pDatabase, wchar_t const *_pResource, wchar_t const *_pPassword, std::uint32_t _LoginValue,
		CKXSDK_CallbackRecord const *_pCallback, std::uint32_t _SdkVersion, std::uint32_t _DebugMode,
		std::uint32_t _PoolSize, wchar_t const *_pSdkDirectory, CKXSDK_ConnectionSettings const *_pSettings,
		wchar_t **o_ppCertificateText);
	// Closes a real or virtual session: 0; 38 for a null or closed handle; 12 when the close failed.
	std::int32_t QVTSdk_SessionClose(CKXSDK_SessionHandle *_pHandle);
	// A virtual session on a real one; null for a null or virtual handle.
	CKXSDK_SessionHandle *QVTSdk_SessionOpenVirtual(CKXSDK_SessionHandle *_pHandle);
	// Frees memory that the library allocated for the host: 0.
	std::int32_t QVTSdk_MemoryFree(void *_pMemory);
}
