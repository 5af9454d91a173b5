#pragma once
// The exported C functions of the SDK library, as hosts see them (QVTSdk.h): the definitions are compiled against
// these declarations. The forwarders hand their arguments unchanged to their slot of the implementation interface
// and answer 38 when the handle gives none. No C++ exception leaves any export: one thrown inside answers 12 (38
// while acquiring the interface, 37 while setting up the pool, null from the opens).
#include "projects/kexora/sdk/include/QVTSdk.h"
#include "projects/kexora/sdk/source/SdkInterface.h"

#include <cstddef>

// The records' layout is fixed for hosts.
static_assert(sizeof(CKXSDK_CallbackRecord) == 16);
static_assert(offsetof(CKXSDK_ConnectionSettings, m_CertificateLength) == 8);
static_assert(offsetof(CKXSDK_ConnectionSettings, m_pCertificate) == 16);
static_assert(offsetof(CKXSDK_ConnectionSettings, m_pTrusted) == 64);
static_assert(offsetof(CKXSDK_ConnectionSettings, m_pRevocationDirectory) == 80);
static_assert(offsetof(CKXSDK_ConnectionSettings, m_VerifyDepth) == 88);
