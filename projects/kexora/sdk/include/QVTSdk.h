/* The C interface of QVTSdk.x64.dll for host programs: every export with its C types, the records a host passes,
 * the session handle and the result numbers. Compiles as C11 and as C++; needs nothing but the C library's
 * <stddef.h>, <stdint.h> and <wchar.h>.
 *
 * Every export is a plain C function. All of them but QVTSdk_SessionOpen and QVTSdk_MemoryFree take a session
 * handle first. Texts are UTF-16 (wchar_t, zero-terminated); a null text counts as the empty text. Each export has a
 * pointer type of its name with F in front (FQVTSdk_SessionOpen), for GetProcAddress. */
#ifndef QVTSDK_H_INCLUDED
#define QVTSDK_H_INCLUDED

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#define QVTSDK_EXTERN_C extern "C"
#define QVTSDK_STATIC_ASSERT(_Condition, _Text) static_assert(_Condition, _Text)
#else
#define QVTSDK_EXTERN_C
#define QVTSDK_STATIC_ASSERT(_Condition, _Text) _Static_assert(_Condition, _Text)
#endif

/* A session handle: a real session (QVTSdk_SessionOpen) or a virtual one (QVTSdk_SessionOpenVirtual). Opaque; valid
 * from the open until its close. */
typedef struct CKXSDK_SessionHandle CKXSDK_SessionHandle;

/* The host's callback: the module calls m_pFunction(m_pContext, a, b, c) and takes its result; what a, b, c and the
 * result mean is the module's. */
typedef uint64_t (*FKXSDK_ClientCallback)(void *_pContext, uint64_t _A, uint64_t _B, uint64_t _C);
typedef struct CKXSDK_CallbackRecord
{
	void *m_pContext;
	FKXSDK_ClientCallback m_pFunction;
} CKXSDK_CallbackRecord;

/* Bits of CKXSDK_ConnectionSettings.m_Flags; QVTSdk_mc_TlsFlagsTaken are taken, the others ignored. Without trusted
 * certificates, a trusted directory, 0x08 or 0x10, the server's certificate is not verified. */
enum QVTSdk_ETlsFlags
{
	QVTSdk_mc_TlsConfirmableTrustErrors = 0x01, /* a refusal for trust errors only counts as one a user could confirm */
	QVTSdk_mc_TlsReserved = 0x02,               /* handed to the module; the library gives it no meaning */
	QVTSdk_mc_TlsPinned = 0x04,                 /* accept exactly the trusted certificate (m_pTrusted) */
	QVTSdk_mc_TlsTrustSystemStores = 0x08,      /* also trust the system's "ROOT" and "CA" certificate stores */
	QVTSdk_mc_TlsCheckHostName = 0x10,          /* verify the server's certificate and its host name */
	QVTSdk_mc_TlsConfirmableOtherErrors = 0x20, /* a refusal for other errors counts as one a user could confirm */
	QVTSdk_mc_TlsFlagsTaken = 0x3F
};

/* TLS settings, argument 13 of QVTSdk_SessionOpen (null: TLS 1.2 without checks). Buffers are PEM texts with their
 * lengths (a null pointer leaves that buffer empty); the directories are UTF-16 and may be null. Copied at the open. */
typedef struct CKXSDK_ConnectionSettings
{
	uint32_t m_Flags; /* QVTSdk_ETlsFlags */
	uint32_t m_Padding0;
	uint32_t m_CertificateLength;
	uint32_t m_Padding1;
	void const *m_pCertificate; /* the host's own certificate */
	uint32_t m_PrivateKeyLength;
	uint32_t m_Padding2;
	void const *m_pPrivateKey;
	uint32_t m_RevocationListLength;
	uint32_t m_Padding3;
	void const *m_pRevocationList;
	uint32_t m_TrustedLength;
	uint32_t m_Padding4;
	void const *m_pTrusted; /* trusted (authority) certificates */
	wchar_t const *m_pTrustedDirectory;
	wchar_t const *m_pRevocationDirectory;
	uint32_t m_VerifyDepth;
} CKXSDK_ConnectionSettings;

QVTSDK_STATIC_ASSERT(sizeof(CKXSDK_CallbackRecord) == 16, "the callback record is 16 bytes");
QVTSDK_STATIC_ASSERT(offsetof(CKXSDK_ConnectionSettings, m_CertificateLength) == 8, "settings layout");
QVTSDK_STATIC_ASSERT(offsetof(CKXSDK_ConnectionSettings, m_pCertificate) == 16, "settings layout");
QVTSDK_STATIC_ASSERT(offsetof(CKXSDK_ConnectionSettings, m_pTrusted) == 64, "settings layout");
QVTSDK_STATIC_ASSERT(offsetof(CKXSDK_ConnectionSettings, m_pRevocationDirectory) == 80, "settings layout");
QVTSDK_STATIC_ASSERT(offsetof(CKXSDK_ConnectionSettings, m_VerifyDepth) == 88, "settings layout");

/* The result numbers, the one list of them: 0 is success; the library answers those marked "library" itself, the
 * module all others. QVTSDK_RESULTS(X) applies X(name, number) to each; the names below are QVTSdk_mc_<name>.
 * 28 has no name. */
#define QVTSDK_RESULTS(X)                                                                                              \
	X(Success, 0)                  /* library: success */                                                          \
	X(LibraryMissing, 1)                                                                                           \
	X(LibraryFunctionsMissing, 2)                                                                                  \
	X(LibraryTooOld, 3)                                                                                            \
	X(ConnectFailed, 4)            /* library: the connection to the server failed */                              \
	X(LoginFailed, 5)              /* library: the login failed */                                                 \
	X(LoginInternalError, 6)                                                                                       \
	X(DatabaseMissing, 7)          /* library: the database does not exist on the server */                        \
	X(DatabaseOffline, 8)          /* library: the database is not online */                                       \
	X(CredentialsRefused, 9)       /* library: unknown resource or wrong password */                               \
	X(LoginRefused, 10)            /* library: the server refused the login */                                     \
	X(DownloadFailed, 11)          /* library: downloading the database failed */                                 \
	X(Unspecified, 12)             /* library: any other failure, also one caught inside an export */              \
	X(ConnectionLost, 13)          /* library: the connection ended before the login; connect again */             \
	X(InvalidIdentifier, 14)                                                                                       \
	X(PasswordEmpty, 15)                                                                                           \
	X(CallbackRegistered, 16)                                                                                      \
	X(CallbackMissing, 17)                                                                                         \
	X(BlockingTimedOut, 18)                                                                                        \
	X(ResourceNotMember, 19)                                                                                       \
	X(NotYetAvailable, 20)                                                                                         \
	X(ConversionUnsupported, 21)                                                                                   \
	X(IndexOutOfRange, 22)                                                                                         \
	X(NotInitialized, 23)                                                                                          \
	X(AlreadyInitialized, 24)                                                                                      \
	X(OperationInProgress, 25)                                                                                     \
	X(AccessDenied, 26)                                                                                            \
	X(FileMissing, 27)                                                                                             \
	X(ParseFailed, 29)                                                                                             \
	X(CustomSettingsTypeInvalid, 30)                                                                               \
	X(NotInClientSdk, 31)                                                                                          \
	X(OnlyInClientSdk, 32)                                                                                         \
	X(Deprecated, 33)              /* library: debug mode 2 */                                                     \
	X(OnlyInQAProject, 34)                                                                                         \
	X(SessionKeySize, 35)                                                                                          \
	X(AuthenticationMethodInvalid, 36)                                                                             \
	X(PoolUserFailed, 37)          /* library: a pool user could not be created */                                 \
	X(NoSession, 38)               /* library: a null or closed handle, or no pooled connection within 600 s */    \
	X(VirtualRefused, 39)          /* library: not allowed on a virtual session */                                 \
	X(PoolNotInClientSdk, 40)                                                                                      \
	X(LoginDisabled, 41)           /* library: the resource's login is disabled */                                 \
	X(AuthenticationNetworkError, 42) /* library: authentication failed for network reasons */                    \
	X(WorkingDirectoryNotInClientSdk, 43)                                                                          \
	X(ServerTooOld, 44)            /* library: the server must be updated (the module gave no usable interface) */ \
	X(IdentifierGone, 45)          /* the identifier never existed or was deleted meanwhile */                     \
	X(TaskHasProxy, 46)                                                                                            \
	X(FullTranslationIdMissing, 47)                                                                                \
	X(TranslationIdMissing, 48)                                                                                    \
	X(ProviderNotAllowed, 49)                                                                                      \
	X(ImageFormatUnsupported, 50)                                                                                  \
	X(CropAreaTooLarge, 51)                                                                                        \
	X(NoVersionControlHistory, 52)                                                                                 \
	X(TimeZoneOrder, 53)                                                                                           \
	X(TimedOut, 54)                /* library: the connection or the login timed out */                            \
	X(ModuleNotLoadable, 55)       /* library: the downloaded module could not be loaded */                        \
	X(ChannelRefused, 56)          /* library: the server refused the secure channel */                            \
	X(ChannelTrustError, 57)       /* library: the server's certificate is not trusted */                          \
	X(CertificateError, 58)        /* library: another certificate error */                                        \
	X(NoSecureChannel, 59)         /* library: the server does not support a secure channel */                     \
	X(CertificateSettingsNotInClientSdk, 60)                                                                       \
	X(DateTimeOutOfRange, 61)                                                                                      \
	X(EntryMissing, 62)            /* library: the module has no entry function */                                 \
	X(VersionRefused, 63)          /* library: the server refused this version */                                  \
	X(PlatformRefused, 64)         /* library: the server does not support this platform */                        \
	X(ClockSkew, 65)               /* library: the server's clock is too far from this computer's */               \
	X(DashboardLayoutInvalid, 66)                                                                                  \
	X(DashboardConfigurationInvalid, 67)                                                                           \
	X(NotProjectMember, 68)                                                                                        \
	X(DefaultQAWorkflowUndeletable, 69)                                                                            \
	X(DefaultQAWorkflowHidden, 70)

#define QVTSDK_RESULT_CONSTANT(_Name, _Number) QVTSdk_mc_##_Name = _Number,
enum QVTSdk_EResult
{
	QVTSDK_RESULTS(QVTSDK_RESULT_CONSTANT)
};
#undef QVTSDK_RESULT_CONSTANT

/* Opens a session and blocks until it is logged in or has failed: the handle, or null with the reason in *o_pError.
 * o_pError and o_ppCertificateText may be null. _pServer: host name or address; _Port: usually 50256; _LoginValue is
 * handed to the module unchanged; _pCallback is copied (may be null); _SdkVersion: the version the host was built for;
 * _DebugMode: 0 release, 1 the debug build of the module, 2 refused with 33; _PoolSize: pooled connections for virtual
 * sessions (0: none); _pSdkDirectory: the folder of the version cache (null or empty: the program's folder);
 * _pSettings may be null. With _SdkVersion 0x7003 or above and o_ppCertificateText given, a failed open stores a new
 * UTF-16 text of the secure channel's certificate errors there (empty when there were none), which the host frees with
 * QVTSdk_MemoryFree; a successful open leaves it untouched. */
QVTSDK_EXTERN_C CKXSDK_SessionHandle *QVTSdk_SessionOpen(int32_t *o_pError, wchar_t const *_pServer, uint32_t _Port,
	wchar_t const *_pDatabase, wchar_t const *_pResource, wchar_t const *_pPassword, uint32_t _LoginValue,
	CKXSDK_CallbackRecord const *_pCallback, uint32_t _SdkVersion, uint32_t _DebugMode, uint32_t _PoolSize,
	wchar_t const *_pSdkDirectory, CKXSDK_ConnectionSettings const *_pSettings, wchar_t **o_ppCertificateText);
typedef CKXSDK_SessionHandle *(*FQVTSdk_SessionOpen)(int32_t *o_pError, wchar_t const *_pServer, uint32_t _Port,
	wchar_t const *_pDatabase, wchar_t const *_pResource, wchar_t const *_pPassword, uint32_t _LoginValue,
	CKXSDK_CallbackRecord const *_pCallback, uint32_t _SdkVersion, uint32_t _DebugMode, uint32_t _PoolSize,
	wchar_t const *_pSdkDirectory, CKXSDK_ConnectionSettings const *_pSettings, wchar_t **o_ppCertificateText);

/* Closes a real or a virtual session: 0; 38 for a null or already closed handle. Closing a real session closes its
 * virtual sessions with it. */
QVTSDK_EXTERN_C int32_t QVTSdk_SessionClose(CKXSDK_SessionHandle *_pHandle);
typedef int32_t (*FQVTSdk_SessionClose)(CKXSDK_SessionHandle *_pHandle);

/* A virtual session on a real session: null for a null, virtual or closed handle. */
QVTSDK_EXTERN_C CKXSDK_SessionHandle *QVTSdk_SessionOpenVirtual(CKXSDK_SessionHandle *_pHandle);
typedef CKXSDK_SessionHandle *(*FQVTSdk_SessionOpenVirtual)(CKXSDK_SessionHandle *_pHandle);

/* Frees memory the library allocated for the host (the certificate text of QVTSdk_SessionOpen): 0. */
QVTSDK_EXTERN_C int32_t QVTSdk_MemoryFree(void *_pMemory);
typedef int32_t (*FQVTSdk_MemoryFree)(void *_pMemory);

/* The argument kinds of the export table: i a 32-bit integer, p a 64-bit value (an address, or a 64-bit integer
 * passed as one), f a 32-bit and d a 64-bit floating-point number. */
#define QVTSDK_KIND_i int32_t
#define QVTSDK_KIND_p void *
#define QVTSDK_KIND_f float
#define QVTSDK_KIND_d double
#define QVTSDK_T(k) QVTSDK_KIND_##k

/* QVTSDK_EXPAND<n>(slot, name, m, kinds...) applies m(slot, name, (types), (, type _A1, ...), (, _A1, ...)). */
#define QVTSDK_EXPAND0(s, n, m) m(s, n, (), (), ())
#define QVTSDK_EXPAND1(s, n, m, a) m(s, n, (QVTSDK_T(a)), (, QVTSDK_T(a) _A1), (, _A1))
#define QVTSDK_EXPAND2(s, n, m, a, b) m(s, n, (QVTSDK_T(a), QVTSDK_T(b)), (, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2), (, _A1, _A2))
#define QVTSDK_EXPAND3(s, n, m, a, b, c)                                                                               \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c)), (, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3), (, _A1, _A2, _A3))
#define QVTSDK_EXPAND4(s, n, m, a, b, c, d)                                                                            \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d)),                                                      \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4), (, _A1, _A2, _A3, _A4))
#define QVTSDK_EXPAND5(s, n, m, a, b, c, d, e)                                                                         \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e)),                                         \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4, QVTSDK_T(e) _A5),                       \
		(, _A1, _A2, _A3, _A4, _A5))
#define QVTSDK_EXPAND6(s, n, m, a, b, c, d, e, f)                                                                      \
	m(s, n, (QVTSDK_T(a), QVTSDK_T(b), QVTSDK_T(c), QVTSDK_T(d), QVTSDK_T(e), QVTSDK_T(f)),                            \
		(, QVTSDK_T(a) _A1, QVTSDK_T(b) _A2, QVTSDK_T(c) _A3, QVTSDK_T(d) _A4, QVTSDK_T(e) _A5, QVTSDK_T(f) _A6),      \
		(, _A1, _A2, _A3, _A4, _A5, _A6))
#define QVTSDK_UNPAREN(...) __VA_ARGS__
#define QVTSDK_LIST(x) QVTSDK_UNPAREN x

/* Each export of the table: int32_t name(CKXSDK_SessionHandle *, arguments) and its pointer type Fname. */
#define QVTSDK_DECLARE(s, n, t, p, a)                                                                                  \
	QVTSDK_EXTERN_C int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p));                                          \
	typedef int32_t (*F##n)(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p));
#define QVTSDK_FORWARD0(s, n) QVTSDK_EXPAND0(s, n, QVTSDK_DECLARE)
#define QVTSDK_FORWARD1(s, n, ...) QVTSDK_EXPAND1(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_FORWARD2(s, n, ...) QVTSDK_EXPAND2(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_FORWARD3(s, n, ...) QVTSDK_EXPAND3(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_FORWARD4(s, n, ...) QVTSDK_EXPAND4(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_FORWARD5(s, n, ...) QVTSDK_EXPAND5(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_FORWARD6(s, n, ...) QVTSDK_EXPAND6(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_OWN1(s, n, ...) QVTSDK_EXPAND1(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_OWN2(s, n, ...) QVTSDK_EXPAND2(s, n, QVTSDK_DECLARE, __VA_ARGS__)
#define QVTSDK_NOSLOT(n)
#define QVTSDK_TABLE
#endif /* QVTSDK_H_INCLUDED */

/* The export table, one line per export: the slot of the implementation interface it reaches, its name and the
 * kinds of its arguments after the session handle (see QVTSDK_KIND_i above). QVTSDK_FORWARD<n>: the export hands
 * its n arguments unchanged to the module and returns the module's result, or 38 when the handle has no session.
 * QVTSDK_OWN<n>: an export with logic of its own that also calls its slot. QVTSDK_NOSLOT: declared above.
 * QVTSdk_SessionProcess: the host calls it on its real session (see the README); the library never does.
 * QVTSdk_ObjectFree(handle, object, uint32_t *freed), QVTSdk_SessionLock(handle, void **lock) and
 * QVTSdk_VersionControlInit(handle, UTF-16 path, option; 39 on a virtual session) serve the pool as well.
 * The table is read once for the declarations above; the library reads it again with macros of its own. */
#ifdef QVTSDK_TABLE
#undef QVTSDK_TABLE
QVTSDK_NOSLOT(QVTSdk_MemoryFree)
QVTSDK_NOSLOT(QVTSdk_SessionOpen)
QVTSDK_NOSLOT(QVTSdk_SessionClose)
QVTSDK_NOSLOT(QVTSdk_SessionOpenVirtual)
QVTSDK_FORWARD0(7, QVTSdk_SessionProcess)
QVTSDK_FORWARD2(8, QVTSdk_RegisterChangeCallback, p, p)
QVTSDK_FORWARD2(9, QVTSdk_UnregisterChangeCallback, p, p)
QVTSDK_OWN2(10, QVTSdk_ObjectFree, p, p)
QVTSDK_FORWARD1(11, QVTSdk_GlobalSetStatisticsSettings, p)
QVTSDK_FORWARD1(12, QVTSdk_GlobalGetStatisticsSettings, p)
QVTSDK_FORWARD1(13, QVTSdk_GlobalSetServerInternetName, p)
QVTSDK_FORWARD1(14, QVTSdk_GlobalGetServerInternetName, p)
QVTSDK_FORWARD4(15, QVTSdk_ResourceCreate, p, p, i, p)
QVTSDK_FORWARD1(16, QVTSdk_ResourceDelete, i)
QVTSDK_FORWARD3(17, QVTSdk_ResourceImpersonate, i, i, p)
QVTSDK_FORWARD1(18, QVTSdk_ResourceEnum, p)
QVTSDK_FORWARD2(19, QVTSdk_ResourceGetProperties, i, p)
QVTSDK_FORWARD3(20, QVTSdk_ResourceSetProperties, i, p, p)
QVTSDK_FORWARD2(21, QVTSdk_ResourceGetGlobalSettings, i, p)
QVTSDK_FORWARD2(22, QVTSdk_ResourceSetGlobalSettings, i, p)
QVTSDK_FORWARD2(23, QVTSdk_ProjectCreate, p, p)
QVTSDK_FORWARD1(24, QVTSdk_ProjectDelete, i)
QVTSDK_FORWARD1(25, QVTSdk_ProjectEnum, p)
QVTSDK_FORWARD1(26, QVTSdk_ProjectEnumNonArchived, p)
QVTSDK_FORWARD2(27, QVTSdk_ProjectGetProperties, i, p)
QVTSDK_FORWARD2(28, QVTSdk_ProjectSetProperties, i, p)
QVTSDK_FORWARD2(29, QVTSdk_ProjectGetSettings, i, p)
QVTSDK_FORWARD2(30, QVTSdk_ProjectSetSettings, i, p)
QVTSDK_FORWARD2(31, QVTSdk_ProjectGetEmailSettings, i, p)
QVTSDK_FORWARD2(32, QVTSdk_ProjectSetEmailSettings, i, p)
QVTSDK_FORWARD2(33, QVTSdk_ProjectGetCompletionStyle, i, p)
QVTSDK_FORWARD3(34, QVTSdk_ProjectWorkflowGetSettings, i, i, p)
QVTSDK_FORWARD3(35, QVTSdk_ProjectWorkflowSetSettings, i, i, p)
QVTSDK_FORWARD2(36, QVTSdk_ProjectGetStatisticsSettings, i, p)
QVTSDK_FORWARD2(37, QVTSdk_ProjectSetStatisticsSettings, i, p)
QVTSDK_FORWARD3(38, QVTSdk_ProjectOpenBacklogProject, i, i, p)
QVTSDK_FORWARD3(39, QVTSdk_ProjectOpenQAProject, i, i, p)
QVTSDK_FORWARD2(40, QVTSdk_ProjectGetHistoryAutoSaveSettings, i, p)
QVTSDK_FORWARD2(41, QVTSdk_ProjectSetHistoryAutoSaveSettings, i, p)
QVTSDK_FORWARD2(42, QVTSdk_ProjectCustomColumnsGet, i, p)
QVTSDK_FORWARD3(43, QVTSdk_ProjectCustomColumnsSet, i, p, p)
QVTSDK_FORWARD2(44, QVTSdk_ProjectCustomColumnsCreate, i, p)
QVTSDK_FORWARD2(45, QVTSdk_ProjectGetDefaultActivatedColumns, i, p)
QVTSDK_FORWARD2(46, QVTSdk_ProjectSetDefaultActivatedColumns, i, p)
QVTSDK_FORWARD3(47, QVTSdk_ProjectResourceGetProperties, i, i, p)
QVTSDK_FORWARD3(48, QVTSdk_ProjectResourceSetProperties, i, i, p)
QVTSDK_FORWARD3(49, QVTSdk_ProjectResourceAdd, i, i, p)
QVTSDK_FORWARD2(50, QVTSdk_ProjectResourceRemove, i, i)
QVTSDK_FORWARD2(51, QVTSdk_ProjectResourceEnum, i, p)
QVTSDK_FORWARD2(52, QVTSdk_VersionControlRegisterCallback, p, p)
QVTSDK_FORWARD2(53, QVTSdk_VersionControlUnregisterCallback, p, p)
QVTSDK_OWN2(54, QVTSdk_VersionControlInit, p, i)
QVTSDK_FORWARD3(55, QVTSdk_VersionControlEnumFiles, p, i, p)
QVTSDK_FORWARD3(56, QVTSdk_VersionControlGetFileHistory, p, i, p)
QVTSDK_FORWARD3(57, QVTSdk_VersionControlGetAccessRights, p, i, p)
QVTSDK_FORWARD2(58, QVTSdk_VersionControlAddFiles, p, p)
QVTSDK_FORWARD2(59, QVTSdk_VersionControlCreateDirectories, p, p)
QVTSDK_FORWARD3(60, QVTSdk_VersionControlSyncFiles, p, i, p)
QVTSDK_FORWARD4(61, QVTSdk_VersionControlCheckOutFiles, p, i, i, p)
QVTSDK_FORWARD2(62, QVTSdk_VersionControlCheckInFiles, p, p)
QVTSDK_FORWARD2(63, QVTSdk_VersionControlRenameFiles, p, p)
QVTSDK_FORWARD2(64, QVTSdk_VersionControlRevertFiles, p, p)
QVTSDK_FORWARD2(65, QVTSdk_VersionControlDeleteFiles, p, p)
QVTSDK_FORWARD2(66, QVTSdk_VersionControlRestoreDeletedFiles, p, p)
QVTSDK_FORWARD2(67, QVTSdk_VersionControlDeleteVersions, p, p)
QVTSDK_FORWARD2(68, QVTSdk_VersionControlRollbackFile, p, p)
QVTSDK_FORWARD4(69, QVTSdk_VersionControlSetAccessRights, p, p, i, p)
QVTSDK_FORWARD2(70, QVTSdk_DataHistoryGetHistory, p, p)
QVTSDK_FORWARD3(71, QVTSdk_DataHistoryGetEntryData, p, i, p)
QVTSDK_FORWARD1(72, QVTSdk_TaskDelete, i)
QVTSDK_FORWARD2(73, QVTSdk_TaskEnum, i, p)
QVTSDK_FORWARD2(74, QVTSdk_TaskGetContainer, i, p)
QVTSDK_FORWARD2(75, QVTSdk_TaskEnumCustomColumnData, i, p)
QVTSDK_FORWARD2(76, QVTSdk_TaskSetBacklogCategory, i, i)
QVTSDK_FORWARD2(77, QVTSdk_TaskGetBacklogCategory, i, p)
QVTSDK_FORWARD2(78, QVTSdk_TaskSetColor, i, i)
QVTSDK_FORWARD2(79, QVTSdk_TaskGetColor, i, p)
QVTSDK_FORWARD2(80, QVTSdk_TaskSetComplexityPoints, i, i)
QVTSDK_FORWARD2(81, QVTSdk_TaskGetComplexityPoints, i, p)
QVTSDK_FORWARD2(82, QVTSdk_TaskSetConfidence, i, i)
QVTSDK_FORWARD2(83, QVTSdk_TaskGetConfidence, i, p)
QVTSDK_FORWARD2(84, QVTSdk_TaskSetEstimatedIdealDays, i, d)
QVTSDK_FORWARD2(85, QVTSdk_TaskGetEstimatedIdealDays, i, p)
QVTSDK_FORWARD2(86, QVTSdk_TaskSetRisk, i, i)
QVTSDK_FORWARD2(87, QVTSdk_TaskGetRisk, i, p)
QVTSDK_FORWARD2(88, QVTSdk_TaskSetStartOffset, i, i)
QVTSDK_FORWARD2(89, QVTSdk_TaskGetStartOffset, i, p)
QVTSDK_FORWARD2(90, QVTSdk_TaskSetDuration, i, i)
QVTSDK_FORWARD2(91, QVTSdk_TaskGetDuration, i, p)
QVTSDK_FORWARD2(92, QVTSdk_TaskSetForceSubProject, i, i)
QVTSDK_FORWARD2(93, QVTSdk_TaskGetForceSubProject, i, p)
QVTSDK_FORWARD2(94, QVTSdk_TaskSetBudgetedWork, i, i)
QVTSDK_FORWARD2(95, QVTSdk_TaskGetBudgetedWork, i, p)
QVTSDK_FORWARD2(96, QVTSdk_TaskGetLockedType, i, p)
QVTSDK_FORWARD2(97, QVTSdk_TaskSetPercentComplete, i, i)
QVTSDK_FORWARD2(98, QVTSdk_TaskGetPercentComplete, i, p)
QVTSDK_FORWARD4(99, QVTSdk_TaskSetStatus, i, i, i, i)
QVTSDK_FORWARD2(100, QVTSdk_TaskGetStatus, i, p)
QVTSDK_FORWARD2(101, QVTSdk_TaskGetType, i, p)
QVTSDK_FORWARD2(102, QVTSdk_TaskSetVacationOptions, i, p)
QVTSDK_FORWARD2(103, QVTSdk_TaskGetVacationOptions, i, p)
QVTSDK_FORWARD3(104, QVTSdk_TaskCreateComment, i, p, p)
QVTSDK_FORWARD3(105, QVTSdk_TaskNotifyCommentPosted, i, i, i)
QVTSDK_FORWARD2(106, QVTSdk_TaskDeleteComment, i, i)
QVTSDK_FORWARD3(107, QVTSdk_TaskSetComment, i, i, p)
QVTSDK_FORWARD3(108, QVTSdk_TaskGetComment, i, i, p)
QVTSDK_FORWARD2(109, QVTSdk_TaskEnumComments, i, p)
QVTSDK_FORWARD2(110, QVTSdk_TaskSetDescription, i, p)
QVTSDK_FORWARD2(111, QVTSdk_TaskGetDescription, i, p)
QVTSDK_FORWARD2(112, QVTSdk_TaskSetHyperlink, i, p)
QVTSDK_FORWARD2(113, QVTSdk_TaskGetHyperlink, i, p)
QVTSDK_FORWARD2(114, QVTSdk_TaskSetLinkedToMilestones, i, p)
QVTSDK_FORWARD2(115, QVTSdk_TaskGetLinkedToMilestones, i, p)
QVTSDK_FORWARD2(116, QVTSdk_TaskSetLinkedTo, i, p)
QVTSDK_FORWARD2(117, QVTSdk_TaskGetLinkedTo, i, p)
QVTSDK_FORWARD2(118, QVTSdk_TaskSetCommentsOptions, i, p)
QVTSDK_FORWARD2(119, QVTSdk_TaskGetCommentsOptions, i, p)
QVTSDK_FORWARD2(120, QVTSdk_TaskGetLinkedToSprint, i, p)
QVTSDK_FORWARD2(121, QVTSdk_TaskSetLockedBy, i, i)
QVTSDK_FORWARD2(122, QVTSdk_TaskGetLockedBy, i, p)
QVTSDK_FORWARD2(123, QVTSdk_TaskSetOriginallyCreatedBy, i, i)
QVTSDK_FORWARD2(124, QVTSdk_TaskGetOriginallyCreatedBy, i, p)
QVTSDK_FORWARD4(125, QVTSdk_TaskSetCustomColumnData, i, i, p, i)
QVTSDK_FORWARD3(126, QVTSdk_TaskGetCustomColumnData, i, i, p)
QVTSDK_FORWARD2(127, QVTSdk_TaskSetAttachedDocuments, i, p)
QVTSDK_FORWARD2(128, QVTSdk_TaskGetAttachedDocuments, i, p)
QVTSDK_FORWARD2(129, QVTSdk_TaskSetDelegateTo, i, p)
QVTSDK_FORWARD2(130, QVTSdk_TaskGetDelegateTo, i, p)
QVTSDK_FORWARD4(131, QVTSdk_TaskSetResourceAllocation, i, p, i, i)
QVTSDK_FORWARD2(132, QVTSdk_TaskGetResourceAllocation, i, p)
QVTSDK_FORWARD2(133, QVTSdk_TaskSetSprintAllocatedResources, i, p)
QVTSDK_FORWARD2(134, QVTSdk_TaskGetSprintAllocatedResources, i, p)
QVTSDK_FORWARD2(135, QVTSdk_TaskSetSprintResourceAllocation, i, p)
QVTSDK_FORWARD2(136, QVTSdk_TaskGetSprintResourceAllocation, i, p)
QVTSDK_FORWARD3(137, QVTSdk_TaskSetCompleted, i, i, i)
QVTSDK_FORWARD2(138, QVTSdk_TaskGetCompleted, i, p)
QVTSDK_FORWARD3(139, QVTSdk_TaskSetTimeZones, i, p, i)
QVTSDK_FORWARD2(140, QVTSdk_TaskGetTimeZones, i, p)
QVTSDK_FORWARD2(141, QVTSdk_TaskGetTotalDuration, i, p)
QVTSDK_FORWARD2(142, QVTSdk_TaskSetVisibleTo, i, p)
QVTSDK_FORWARD2(143, QVTSdk_TaskGetVisibleTo, i, p)
QVTSDK_FORWARD2(144, QVTSdk_TaskSetSeverity, i, i)
QVTSDK_FORWARD2(145, QVTSdk_TaskGetSeverity, i, p)
QVTSDK_FORWARD3(146, QVTSdk_TaskSetWorkflowStatus, i, i, i)
QVTSDK_FORWARD2(147, QVTSdk_TaskGetWorkflowStatus, i, p)
QVTSDK_FORWARD2(148, QVTSdk_TaskSetUserStoryFlag, i, i)
QVTSDK_FORWARD2(149, QVTSdk_TaskGetUserStoryFlag, i, p)
QVTSDK_FORWARD2(150, QVTSdk_TaskSetLastUpdatedTime, i, p)
QVTSDK_FORWARD2(151, QVTSdk_TaskGetLastUpdatedTime, i, p)
QVTSDK_FORWARD2(152, QVTSdk_TaskSetSprintResourcesHaveFullRights, i, i)
QVTSDK_FORWARD2(153, QVTSdk_TaskGetSprintResourcesHaveFullRights, i, p)
QVTSDK_FORWARD2(154, QVTSdk_TaskSetDetailedDescription, i, p)
QVTSDK_FORWARD2(155, QVTSdk_TaskGetDetailedDescription, i, p)
QVTSDK_FORWARD2(156, QVTSdk_TaskSetStepsToReproduce, i, p)
QVTSDK_FORWARD2(157, QVTSdk_TaskGetStepsToReproduce, i, p)
QVTSDK_FORWARD2(158, QVTSdk_TaskGetAttachmentPath, i, p)
QVTSDK_FORWARD2(159, QVTSdk_TaskGetID, i, p)
QVTSDK_FORWARD2(160, QVTSdk_TaskSetWorkRemaining, i, d)
QVTSDK_FORWARD2(161, QVTSdk_TaskGetWorkRemaining, i, p)
QVTSDK_FORWARD3(162, QVTSdk_TaskSetWorkRemainingHistory, i, i, p)
QVTSDK_FORWARD3(163, QVTSdk_TaskGetWorkRemainingHistory, i, i, p)
QVTSDK_FORWARD2(164, QVTSdk_TaskEnumWorkRemainingHistoryDays, i, p)
QVTSDK_FORWARD2(165, QVTSdk_TaskRefGetTask, i, p)
QVTSDK_FORWARD2(166, QVTSdk_TaskRefGetContainer, i, p)
QVTSDK_FORWARD2(167, QVTSdk_TaskRefEnum, i, p)
QVTSDK_FORWARD3(168, QVTSdk_TaskRefConnect, i, i, p)
QVTSDK_FORWARD2(169, QVTSdk_TaskRefGetTreeLevel, i, p)
QVTSDK_FORWARD2(170, QVTSdk_TaskRefGetPreviousID, i, p)
QVTSDK_FORWARD1(171, QVTSdk_TaskRefClearNewlyCreated, i)
QVTSDK_FORWARD2(172, QVTSdk_TaskRefGetNewlyCreated, i, p)
QVTSDK_FORWARD2(173, QVTSdk_TaskRefSetUIDHistory, i, p)
QVTSDK_FORWARD2(174, QVTSdk_TaskRefGetUIDHistory, i, p)
QVTSDK_FORWARD1(175, QVTSdk_TaskConnectionDelete, i)
QVTSDK_FORWARD2(176, QVTSdk_TaskConnectionSetConnectionType, i, i)
QVTSDK_FORWARD2(177, QVTSdk_TaskConnectionGetConnectionType, i, p)
QVTSDK_FORWARD2(178, QVTSdk_TaskConnectionSetLeadLagTime, i, i)
QVTSDK_FORWARD2(179, QVTSdk_TaskConnectionGetLeadLagTime, i, p)
QVTSDK_FORWARD2(180, QVTSdk_TaskConnectionGetConnectFrom, i, p)
QVTSDK_FORWARD2(181, QVTSdk_TaskConnectionGetConnectTo, i, p)
QVTSDK_FORWARD2(182, QVTSdk_UtilGetColumnHash, p, p)
QVTSDK_FORWARD2(183, QVTSdk_UtilIsIDValid, i, p)
QVTSDK_FORWARD2(184, QVTSdk_UtilIsIDProject, i, p)
QVTSDK_FORWARD2(185, QVTSdk_UtilIsIDBacklogProject, i, p)
QVTSDK_FORWARD2(186, QVTSdk_UtilIsIDQAProject, i, p)
QVTSDK_FORWARD2(187, QVTSdk_UtilIsIDResource, i, p)
QVTSDK_FORWARD2(188, QVTSdk_UtilGetRealProjectIDFromProjectID, i, p)
QVTSDK_FORWARD1(189, QVTSdk_UtilGetLastErrorDescription, p)
QVTSDK_FORWARD2(190, QVTSdk_ProjectGetWallSettings, i, p)
QVTSDK_FORWARD2(191, QVTSdk_ProjectSetWallSettings, i, p)
QVTSDK_FORWARD2(192, QVTSdk_ProjectGetWallGroups, i, p)
QVTSDK_FORWARD2(193, QVTSdk_ProjectSetWallGroups, i, p)
QVTSDK_FORWARD2(194, QVTSdk_ProjectGetDetailedAccessRules, i, p)
QVTSDK_FORWARD2(195, QVTSdk_ProjectSetDetailedAccessRules, i, p)
QVTSDK_FORWARD2(196, QVTSdk_ResourceGroupCreate, p, p)
QVTSDK_FORWARD1(197, QVTSdk_ResourceGroupDelete, i)
QVTSDK_FORWARD1(198, QVTSdk_ResourceGroupEnum, p)
QVTSDK_FORWARD2(199, QVTSdk_ResourceGroupGetProperties, i, p)
QVTSDK_FORWARD2(200, QVTSdk_ResourceGroupSetProperties, i, p)
QVTSDK_FORWARD2(201, QVTSdk_TaskSetWallItemColor, i, i)
QVTSDK_FORWARD2(202, QVTSdk_TaskGetWallItemColor, i, p)
QVTSDK_FORWARD2(203, QVTSdk_TaskSetWallPositions, i, p)
QVTSDK_FORWARD2(204, QVTSdk_TaskGetWallPositions, i, p)
QVTSDK_FORWARD2(205, QVTSdk_TaskRefGetPreviousWorkPriorityID, i, p)
QVTSDK_FORWARD2(206, QVTSdk_GlobalRegisterCustomSettings, p, p)
QVTSDK_FORWARD1(207, QVTSdk_GlobalUnregisterCustomSettings, p)
QVTSDK_FORWARD2(208, QVTSdk_GlobalGetCustomSettingsIdentifierHash, p, p)
QVTSDK_FORWARD2(209, QVTSdk_GlobalGetSDKInternalDataIdentifierHash, p, p)
QVTSDK_FORWARD2(210, QVTSdk_GlobalGetRegisteredCustomSettings, p, p)
QVTSDK_FORWARD4(211, QVTSdk_GlobalGetCustomSettingsValue, i, p, p, p)
QVTSDK_FORWARD4(212, QVTSdk_GlobalSetCustomSettingsValue, i, p, p, p)
QVTSDK_FORWARD5(213, QVTSdk_ResourceGetCustomSettingsValue, i, i, p, p, p)
QVTSDK_FORWARD5(214, QVTSdk_ResourceSetCustomSettingsValue, i, i, p, p, p)
QVTSDK_FORWARD5(215, QVTSdk_ProjectGetCustomSettingsValue, i, i, p, p, p)
QVTSDK_FORWARD5(216, QVTSdk_ProjectSetCustomSettingsValue, i, i, p, p, p)
QVTSDK_FORWARD6(217, QVTSdk_ProjectResourceGetCustomSettingsValue, i, i, i, p, p, p)
QVTSDK_FORWARD6(218, QVTSdk_ProjectResourceSetCustomSettingsValue, i, i, i, p, p, p)
QVTSDK_FORWARD2(219, QVTSdk_GlobalGetSDKInternalData, p, p)
QVTSDK_FORWARD2(220, QVTSdk_GlobalSetSDKInternalData, p, p)
QVTSDK_FORWARD3(221, QVTSdk_ResourceGetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(222, QVTSdk_ResourceSetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(223, QVTSdk_ProjectGetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(224, QVTSdk_ProjectSetSDKInternalData, i, p, p)
QVTSDK_FORWARD4(225, QVTSdk_ProjectResourceGetSDKInternalData, i, i, p, p)
QVTSDK_FORWARD4(226, QVTSdk_ProjectResourceSetSDKInternalData, i, i, p, p)
QVTSDK_FORWARD3(227, QVTSdk_TaskGetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(228, QVTSdk_TaskSetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(229, QVTSdk_TaskRefGetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(230, QVTSdk_TaskRefSetSDKInternalData, i, p, p)
QVTSDK_FORWARD3(231, QVTSdk_VersionControlGetFileInfo, p, i, p)
QVTSDK_FORWARD2(232, QVTSdk_VersionControlErrorToStr, i, p)
QVTSDK_FORWARD2(233, QVTSdk_UtilDecodeCustomChoiceValue, p, p)
QVTSDK_FORWARD1(234, QVTSdk_GlobalGetDatabaseGUIDs, p)
QVTSDK_FORWARD2(235, QVTSdk_ProjectGetCustomStatisticsSettings, i, p)
QVTSDK_FORWARD2(236, QVTSdk_ProjectSetCustomStatisticsSettings, i, p)
QVTSDK_FORWARD2(237, QVTSdk_UtilIsIDTask, i, p)
QVTSDK_FORWARD2(238, QVTSdk_UtilIsIDTaskRef, i, p)
QVTSDK_FORWARD2(239, QVTSdk_TaskEnumReferences, i, p)
QVTSDK_FORWARD2(240, QVTSdk_TaskGetMainReference, i, p)
QVTSDK_FORWARD2(241, QVTSdk_TaskGetProxy, i, p)
QVTSDK_FORWARD0(242, QVTSdk_SessionStop)
QVTSDK_FORWARD4(243, QVTSdk_CommunicationChannelRegister, p, i, p, p)
QVTSDK_FORWARD1(244, QVTSdk_CommunicationChannelUnregister, p)
QVTSDK_FORWARD3(245, QVTSdk_CommunicationChannelSendPacket, p, p, p)
QVTSDK_FORWARD2(246, QVTSdk_AuthenticationClientPluginRegister, p, p)
QVTSDK_FORWARD1(247, QVTSdk_AuthenticationClientPluginUnregister, p)
QVTSDK_FORWARD6(248, QVTSdk_AuthenticationClientProtocolEnded, p, p, p, p, p, i)
QVTSDK_FORWARD4(249, QVTSdk_AuthenticationIntegrationProtocolEnded, p, p, i, p)
QVTSDK_FORWARD4(250, QVTSdk_AuthenticationResolveCredentials, p, p, p, p)
QVTSDK_FORWARD4(251, QVTSdk_AuthenticationResolveCredentialsEnded, p, p, i, p)
QVTSDK_FORWARD2(252, QVTSdk_UtilDecodeCustomColumnResourcesValue, p, p)
QVTSDK_FORWARD2(253, QVTSdk_UtilDecodeCustomColumnDateTimeValue, p, p)
QVTSDK_FORWARD2(254, QVTSdk_UtilEncodeCustomColumnDateTimeValue, p, p)
QVTSDK_FORWARD2(255, QVTSdk_VariantDecode_QVTInt32, p, p)
QVTSDK_FORWARD2(256, QVTSdk_VariantDecode_QVTUInt32, p, p)
QVTSDK_FORWARD2(257, QVTSdk_VariantDecode_QVTInt64, p, p)
QVTSDK_FORWARD2(258, QVTSdk_VariantDecode_QVTUInt64, p, p)
QVTSDK_FORWARD2(259, QVTSdk_VariantDecode_QVTUniqueID, p, p)
QVTSDK_FORWARD2(260, QVTSdk_VariantDecode_QVTString, p, p)
QVTSDK_FORWARD2(261, QVTSdk_VariantDecode_QVTTaskLinkedToMilestones, p, p)
QVTSDK_FORWARD2(262, QVTSdk_VariantDecode_QVTTaskDelegateTo, p, p)
QVTSDK_FORWARD2(263, QVTSdk_VariantDecode_QVTTaskSprintAllocatedResources, p, p)
QVTSDK_FORWARD2(264, QVTSdk_VariantDecode_QVTTaskVisibleTo, p, p)
QVTSDK_FORWARD2(265, QVTSdk_VariantDecode_QVTTaskResourceAllocation, p, p)
QVTSDK_FORWARD2(266, QVTSdk_VariantDecode_QVTStatisticsMultiFrequency, p, p)
QVTSDK_FORWARD2(267, QVTSdk_VariantDecode_QVTStatisticsCustomStatisticsFrequency, p, p)
QVTSDK_FORWARD2(268, QVTSdk_VariantDecode_QVTFP32, p, p)
QVTSDK_FORWARD2(269, QVTSdk_VariantDecode_QVTFP64, p, p)
QVTSDK_FORWARD2(270, QVTSdk_VariantEncode_QVTInt32, i, p)
QVTSDK_FORWARD2(271, QVTSdk_VariantEncode_QVTUInt32, i, p)
QVTSDK_FORWARD2(272, QVTSdk_VariantEncode_QVTInt64, p, p)
QVTSDK_FORWARD2(273, QVTSdk_VariantEncode_QVTUInt64, p, p)
QVTSDK_FORWARD2(274, QVTSdk_VariantEncode_QVTFP32, f, p)
QVTSDK_FORWARD2(275, QVTSdk_VariantEncode_QVTFP64, d, p)
QVTSDK_FORWARD2(276, QVTSdk_VariantEncode_QVTUniqueID, i, p)
QVTSDK_FORWARD2(277, QVTSdk_VariantEncode_QVTString, p, p)
QVTSDK_FORWARD2(278, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeText, p, p)
QVTSDK_FORWARD2(279, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeInteger, p, p)
QVTSDK_FORWARD2(280, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeFloat, p, p)
QVTSDK_FORWARD2(281, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeGeneralCondition, p, p)
QVTSDK_FORWARD2(282, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDate, p, p)
QVTSDK_FORWARD2(283, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDroplist, p, p)
QVTSDK_FORWARD2(284, QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeMultiSelectDroplist, p, p)
QVTSDK_FORWARD2(285, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeText, p, p)
QVTSDK_FORWARD2(286, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeInteger, p, p)
QVTSDK_FORWARD2(287, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeFloat, p, p)
QVTSDK_FORWARD2(288, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeGeneralCondition, p, p)
QVTSDK_FORWARD2(289, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDate, p, p)
QVTSDK_FORWARD2(290, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDroplist, p, p)
QVTSDK_FORWARD2(291, QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeMultiSelectDroplist, p, p)
QVTSDK_FORWARD3(292, QVTSdk_ProjectWorkflowEnum, i, i, p)
QVTSDK_FORWARD4(293, QVTSdk_ProjectWorkflowEnumWorkflow, i, i, p, p)
QVTSDK_FORWARD5(294, QVTSdk_ProjectWorkflowEnumObject, i, i, i, p, p)
QVTSDK_FORWARD3(295, QVTSdk_ProjectWorkflowCreate, i, p, p)
QVTSDK_FORWARD2(296, QVTSdk_ProjectWorkflowDelete, i, i)
QVTSDK_FORWARD3(297, QVTSdk_ProjectUtilGetWorkflowStructure, i, i, p)
QVTSDK_FORWARD4(298, QVTSdk_ProjectGetReport, i, i, i, p)
QVTSDK_FORWARD3(299, QVTSdk_ProjectGetReports, i, i, p)
QVTSDK_FORWARD3(300, QVTSdk_ProjectSetReports, i, i, p)
QVTSDK_FORWARD2(301, QVTSdk_ProjectEnumReportResources, i, p)
QVTSDK_FORWARD4(302, QVTSdk_ProjectGetWorkflowStatusStats, i, i, i, p)
QVTSDK_FORWARD5(303, QVTSdk_ProjectUtilGetWorkflowProgression, i, i, i, i, p)
QVTSDK_FORWARD3(304, QVTSdk_ProjectWorkflowSetLatestVersion, i, i, p)
QVTSDK_FORWARD3(305, QVTSdk_ProjectWorkflowGetNewestVersion, i, i, p)
QVTSDK_FORWARD3(306, QVTSdk_ProjectResourceUtilIsMember, i, i, p)
QVTSDK_FORWARD2(307, QVTSdk_ProjectUtilGetBacklog, i, p)
QVTSDK_FORWARD2(308, QVTSdk_ProjectUtilGetQA, i, p)
QVTSDK_FORWARD2(309, QVTSdk_ProjectUtilIsArchived, i, p)
QVTSDK_FORWARD2(310, QVTSdk_TaskSetWorkflow, i, i)
QVTSDK_FORWARD2(311, QVTSdk_TaskGetWorkflow, i, p)
QVTSDK_FORWARD2(312, QVTSdk_TaskGetLinkedToPipelineTask, i, p)
QVTSDK_FORWARD2(313, QVTSdk_TaskSetCreatedPipelineTasks, i, p)
QVTSDK_FORWARD2(314, QVTSdk_TaskGetCreatedPipelineTasks, i, p)
QVTSDK_FORWARD2(315, QVTSdk_TaskSetCreatedFromWorkflowObject, i, p)
QVTSDK_FORWARD2(316, QVTSdk_TaskGetCreatedFromWorkflowObject, i, p)
QVTSDK_FORWARD2(317, QVTSdk_TaskEnumConnections, i, p)
QVTSDK_FORWARD3(318, QVTSdk_TaskUtilGetWorkflowProgression, i, i, p)
QVTSDK_FORWARD3(319, QVTSdk_TaskRefUtilGetSubProjectPath, i, i, p)
QVTSDK_FORWARD3(320, QVTSdk_TaskRefUtilEnumChildren, i, i, p)
QVTSDK_FORWARD2(321, QVTSdk_TaskRefUtilEnumPipelineProgression, i, p)
QVTSDK_FORWARD2(322, QVTSdk_TaskRefUtilGetParent, i, p)
QVTSDK_FORWARD2(323, QVTSdk_TaskRefUtilGetNext, i, p)
QVTSDK_FORWARD2(324, QVTSdk_TaskRefUtilGetNextSibling, i, p)
QVTSDK_FORWARD2(325, QVTSdk_TaskRefUtilGetPrevSibling, i, p)
QVTSDK_FORWARD2(326, QVTSdk_TaskRefUtilGetNextAtSameOrLowerLevel, i, p)
QVTSDK_FORWARD2(327, QVTSdk_TaskRefUtilGetPrevAtSameOrLowerLevel, i, p)
QVTSDK_FORWARD4(328, QVTSdk_TaskRefUtilMoveInTree, i, i, i, p)
QVTSDK_FORWARD2(329, QVTSdk_TaskRefUtilIsCompleted, i, p)
QVTSDK_FORWARD2(330, QVTSdk_TaskRefUtilHasChildren, i, p)
QVTSDK_FORWARD2(331, QVTSdk_TaskUtilOneTaskRefHasChildren, i, p)
QVTSDK_FORWARD2(332, QVTSdk_TaskSetDefaultWorkflow, i, i)
QVTSDK_FORWARD2(333, QVTSdk_TaskGetDefaultWorkflow, i, p)
QVTSDK_FORWARD2(334, QVTSdk_TaskPipelineGetTaskRef, i, p)
QVTSDK_FORWARD4(335, QVTSdk_TaskRefGetColumnText, i, p, p, p)
QVTSDK_FORWARD4(336, QVTSdk_TaskGetLastAssignedInWorkflowStatus, i, i, i, p)
QVTSDK_FORWARD4(337, QVTSdk_TaskGetLastEnterWorkflowStatus, i, i, i, p)
QVTSDK_FORWARD4(338, QVTSdk_TaskGetLastExitWorkflowStatus, i, i, i, p)
QVTSDK_FORWARD1(339, QVTSdk_TaskUpdatePipelineWorkflowToNewestVersion, p)
QVTSDK_FORWARD5(340, QVTSdk_UtilPrepareFindContext, p, i, i, p, p)
QVTSDK_FORWARD2(341, QVTSdk_UtilUpdateFindContext, p, p)
QVTSDK_FORWARD3(342, QVTSdk_TaskFind, p, i, p)
QVTSDK_FORWARD3(343, QVTSdk_TaskRefUtilIsInFindContext, i, p, p)
QVTSDK_FORWARD1(344, QVTSdk_ResourceGetLoggedIn, p)
QVTSDK_FORWARD2(345, QVTSdk_ResourceGroupGetResources, i, p)
QVTSDK_FORWARD2(346, QVTSdk_ResourceGetResourceFromName, p, p)
QVTSDK_FORWARD2(347, QVTSdk_ResourceGetNameFromResource, i, p)
QVTSDK_FORWARD2(348, QVTSdk_ResourceGroupGetNameFromResourceGroup, i, p)
QVTSDK_FORWARD2(349, QVTSdk_ResourceGroupUtilResourceGroupExists, i, p)
QVTSDK_FORWARD1(350, QVTSdk_ObjectAddRef, p)
QVTSDK_FORWARD1(351, QVTSdk_TaskRefUtilTraceTree, i)
QVTSDK_FORWARD0(352, QVTSdk_GlobalWorkflowsRemoveDeleted)
QVTSDK_FORWARD3(353, QVTSdk_GlobalGetReport, i, i, p)
QVTSDK_FORWARD2(354, QVTSdk_GlobalGetReports, i, p)
QVTSDK_FORWARD2(355, QVTSdk_GlobalSetReports, i, p)
QVTSDK_FORWARD1(356, QVTSdk_GlobalSetDocumentAttachmentLimit, p)
QVTSDK_FORWARD1(357, QVTSdk_GlobalGetDocumentAttachmentLimit, p)
QVTSDK_FORWARD2(358, QVTSdk_UtilGetZentaroURL, p, p)
QVTSDK_FORWARD2(359, QVTSdk_UtilGetFindCriteriaDataTypeFromData, p, p)
QVTSDK_FORWARD2(360, QVTSdk_UtilGetFindCriteriaDataTypeFromColumn, p, p)
QVTSDK_FORWARD4(361, QVTSdk_UtilConvertFindStringToReport, p, i, i, p)
QVTSDK_FORWARD4(362, QVTSdk_UtilConvertReportToFindString, p, i, i, p)
QVTSDK_FORWARD2(363, QVTSdk_UtilGetColumnName, i, p)
QVTSDK_FORWARD2(364, QVTSdk_TaskRefGetSummary, i, p)
QVTSDK_FORWARD3(365, QVTSdk_TaskCreateUnified, i, p, p)
QVTSDK_FORWARD3(366, QVTSdk_TaskChangeDisposition, i, p, p)
QVTSDK_FORWARD1(367, QVTSdk_TaskSetFullyCreated, i)
QVTSDK_FORWARD2(368, QVTSdk_TaskGetFullyCreated, i, p)
QVTSDK_FORWARD2(369, QVTSdk_CommunicationChannelEnum, p, p)
QVTSDK_FORWARD1(372, QVTSdk_ResourceGetImpersonate, p)
QVTSDK_FORWARD2(373, QVTSdk_ResourceGetLockFlags, i, p)
QVTSDK_FORWARD3(374, QVTSdk_ResourceChangeLockFlags, i, i, i)
QVTSDK_FORWARD2(375, QVTSdk_TaskGetAgilePriorityCategory, i, p)
QVTSDK_FORWARD2(376, QVTSdk_TaskSetAgilePriorityCategory, i, i)
QVTSDK_FORWARD1(377, QVTSdk_TaskUtilUpdateAgilePriority, i)
QVTSDK_FORWARD2(378, QVTSdk_TaskRefGetMilestoneSummary, i, p)
QVTSDK_FORWARD2(379, QVTSdk_ProjectGetAgilePriorityCustomColumn, i, p)
QVTSDK_FORWARD2(380, QVTSdk_ProjectSetAgilePriorityCustomColumn, i, i)
QVTSDK_FORWARD3(381, QVTSdk_ProjectGetCustomColumn, i, i, p)
QVTSDK_FORWARD3(382, QVTSdk_ProjectGetDefaultActivatedNonHidableColumns, i, i, p)
QVTSDK_FORWARD2(383, QVTSdk_UtilGetColumnDescription, p, p)
QVTSDK_FORWARD2(384, QVTSdk_UtilColumnToTaskField, p, p)
QVTSDK_FORWARD2(385, QVTSdk_UtilTaskFieldToColumn, p, p)
QVTSDK_FORWARD4(386, QVTSdk_UtilGetColumnDataItemFormatted, i, i, i, p)
QVTSDK_FORWARD2(387, QVTSdk_UtilIsColumnReadOnly, i, p)
QVTSDK_FORWARD3(388, QVTSdk_UtilGetColumnData, i, i, p)
QVTSDK_FORWARD2(389, QVTSdk_VersionControlUtilPathToFileID, p, p)
QVTSDK_FORWARD2(390, QVTSdk_VersionControlUtilFileIDToPath, p, p)
QVTSDK_FORWARD1(391, QVTSdk_SessionGetInfo, p)
QVTSDK_FORWARD3(392, QVTSdk_TaskSetIdealDaysHistory, i, i, p)
QVTSDK_FORWARD3(393, QVTSdk_TaskGetIdealDaysHistory, i, i, p)
QVTSDK_FORWARD2(394, QVTSdk_TaskEnumIdealDaysHistoryDays, i, p)
QVTSDK_FORWARD3(395, QVTSdk_TaskSetPointsHistory, i, i, p)
QVTSDK_FORWARD3(396, QVTSdk_TaskGetPointsHistory, i, i, p)
QVTSDK_FORWARD2(397, QVTSdk_TaskEnumPointsHistoryDays, i, p)
QVTSDK_FORWARD3(398, QVTSdk_UtilEncodeCustomColumnResourcesValue, p, i, p)
QVTSDK_FORWARD2(399, QVTSdk_ProjectGetKanbanWallSettings, i, p)
QVTSDK_FORWARD2(400, QVTSdk_ProjectSetKanbanWallSettings, i, p)
QVTSDK_FORWARD2(401, QVTSdk_ProjectCalendarGetWorkingDays, i, p)
QVTSDK_FORWARD2(402, QVTSdk_ProjectCalendarSetWorkingDays, i, p)
QVTSDK_FORWARD2(403, QVTSdk_ProjectCalendarGetCustomWorkingDays, i, p)
QVTSDK_FORWARD2(404, QVTSdk_ProjectCalendarSetCustomWorkingDays, i, p)
QVTSDK_FORWARD2(405, QVTSdk_ProjectCalendarGetWorkingHours, i, p)
QVTSDK_FORWARD2(406, QVTSdk_ProjectCalendarSetWorkingHours, i, p)
QVTSDK_FORWARD2(407, QVTSdk_ProjectCalendarGetCustomWorkingHours, i, p)
QVTSDK_FORWARD2(408, QVTSdk_ProjectCalendarSetCustomWorkingHours, i, p)
QVTSDK_FORWARD2(409, QVTSdk_ProjectCalendarGetHolidays, i, p)
QVTSDK_FORWARD2(410, QVTSdk_ProjectCalendarSetHolidays, i, p)
QVTSDK_FORWARD4(411, QVTSdk_ProjectGetCalendarDayInfo, i, i, p, p)
QVTSDK_FORWARD2(412, QVTSdk_ResourceSetPreferredLanguage, i, p)
QVTSDK_FORWARD2(413, QVTSdk_ResourceGetPreferredLanguage, i, p)
QVTSDK_FORWARD2(414, QVTSdk_ResourceSetLastUsedLanguage, i, p)
QVTSDK_FORWARD2(415, QVTSdk_ResourceGetLastUsedLanguage, i, p)
QVTSDK_FORWARD2(416, QVTSdk_ResourceGetEffectiveLanguage, i, p)
QVTSDK_FORWARD2(417, QVTSdk_ResourceTimesheetPeriodDataDelete, i, p)
QVTSDK_FORWARD1(418, QVTSdk_LocalizationGetLanguages, p)
QVTSDK_FORWARD2(419, QVTSdk_LocalizationGetLanguageName, p, p)
QVTSDK_FORWARD2(420, QVTSdk_ProjectGetViewPresets, i, p)
QVTSDK_FORWARD3(421, QVTSdk_ProjectViewPresetApply, i, i, p)
QVTSDK_FORWARD3(422, QVTSdk_ProjectSetTimesheetLock, i, p, i)
QVTSDK_FORWARD2(423, QVTSdk_TaskRefUtilCanStartNow, i, p)
QVTSDK_FORWARD2(424, QVTSdk_TaskSetArchived, i, i)
QVTSDK_FORWARD2(425, QVTSdk_TaskGetArchived, i, p)
QVTSDK_FORWARD1(426, QVTSdk_GlobalSetTimesheetConfig, p)
QVTSDK_FORWARD1(427, QVTSdk_GlobalGetTimesheetConfig, p)
QVTSDK_FORWARD2(428, QVTSdk_VariantEncode_EQVTTaskStatus, i, p)
QVTSDK_FORWARD1(429, QVTSdk_VersionControlUtilIsInitialized, p)
QVTSDK_FORWARD1(430, QVTSdk_VersionControlSetLocalPath, p)
QVTSDK_FORWARD1(431, QVTSdk_DataHistorySetMaxCacheEntries, i)
QVTSDK_FORWARD2(432, QVTSdk_TaskGetBacklogPriority, i, p)
QVTSDK_FORWARD2(433, QVTSdk_TaskSetBacklogPriority, i, i)
QVTSDK_FORWARD2(434, QVTSdk_TaskGetSprintPriority, i, p)
QVTSDK_FORWARD2(435, QVTSdk_TaskSetSprintPriority, i, i)
QVTSDK_FORWARD2(436, QVTSdk_TaskGetBugPriority, i, p)
QVTSDK_FORWARD2(437, QVTSdk_TaskSetBugPriority, i, i)
QVTSDK_FORWARD4(438, QVTSdk_ProjectDisplayUserMessage, i, i, i, p)
QVTSDK_FORWARD2(439, QVTSdk_ProjectGetDefaultAvailableColumns, i, p)
QVTSDK_FORWARD4(440, QVTSdk_UtilGetWorkflowObjectName, i, i, i, p)
QVTSDK_FORWARD5(441, QVTSdk_UtilGetWorkflowObjectIDFromName, i, i, p, p, p)
QVTSDK_FORWARD3(442, QVTSdk_UtilGetWorkflowName, i, i, p)
QVTSDK_FORWARD4(443, QVTSdk_UtilGetWorkflowIDFromName, i, p, i, p)
QVTSDK_FORWARD3(444, QVTSdk_UtilGetWorkflowType, i, i, p)
QVTSDK_FORWARD0(445, QVTSdk_DebugCheckHeap)
QVTSDK_FORWARD4(446, QVTSdk_ProjectWorkflowGetObject, i, i, i, p)
QVTSDK_FORWARD3(447, QVTSdk_TaskMoveProject, i, p, p)
QVTSDK_FORWARD5(448, QVTSdk_TaskUtilGetWorkflowProgressionFromTaskStatusChange, i, i, i, i, p)
QVTSDK_FORWARD3(449, QVTSdk_LocalizationTranslateString, p, p, p)
QVTSDK_FORWARD1(450, QVTSdk_LocalizationGetDefaultLanguage, p)
QVTSDK_FORWARD2(451, QVTSdk_LocalizationCreateUntranslatedStringFromString, p, p)
QVTSDK_FORWARD3(452, QVTSdk_LocalizationCreateUntranslatedStringFromTranslationID, i, p, p)
QVTSDK_FORWARD2(453, QVTSdk_LocalizationGetTranslationIDFromFullTranslationID, p, p)
QVTSDK_FORWARD2(454, QVTSdk_VariantEncode_QVTUntranslatedString, p, p)
QVTSDK_OWN1(455, QVTSdk_SessionLock, p)
QVTSDK_FORWARD2(456, QVTSdk_ObjectGetRef, p, p)
QVTSDK_FORWARD2(457, QVTSdk_VariantDecode_QVTTaskAttachedDocuments, p, p)
QVTSDK_FORWARD2(458, QVTSdk_VariantDecode_QVTTaskVacationOptions, p, p)
QVTSDK_FORWARD2(459, QVTSdk_VariantDecode_QVTTaskCommentsOptions, p, p)
QVTSDK_FORWARD2(460, QVTSdk_VariantDecode_QVTTaskLinkedTo, p, p)
QVTSDK_FORWARD2(461, QVTSdk_VariantDecode_QVTTaskSprintResourceAllocation, p, p)
QVTSDK_FORWARD2(462, QVTSdk_VariantDecode_QVTDataHistoryTaskCreated, p, p)
QVTSDK_FORWARD2(463, QVTSdk_VariantDecode_QVTDataHistoryTaskRestoredFromHistory, p, p)
QVTSDK_FORWARD2(464, QVTSdk_VariantDecode_QVTDataHistoryTaskMoved, p, p)
QVTSDK_FORWARD2(465, QVTSdk_VariantDecode_QVTDataHistoryTaskRenameCustomColumn, p, p)
QVTSDK_FORWARD2(466, QVTSdk_VariantDecode_QVTDataHistoryTaskProxyCreated, p, p)
QVTSDK_FORWARD2(467, QVTSdk_VariantDecode_QVTDataHistoryTaskProxyDeleted, p, p)
QVTSDK_FORWARD2(468, QVTSdk_VariantDecode_QVTTaskTimeZones, p, p)
QVTSDK_FORWARD3(469, QVTSdk_TaskSetLastResourceCommentReadTime, i, i, p)
QVTSDK_FORWARD3(470, QVTSdk_TaskGetLastResourceCommentReadTime, i, i, p)
QVTSDK_FORWARD4(471, QVTSdk_TaskGetCommentSDKInternalData, i, i, p, p)
QVTSDK_FORWARD4(472, QVTSdk_TaskSetCommentSDKInternalData, i, i, p, p)
QVTSDK_FORWARD3(473, QVTSdk_GlobalRegisterForDynamicCustomSettingsNotifications, p, p, p)
QVTSDK_FORWARD2(474, QVTSdk_GlobalRegisterForRightClickNotifications, p, p)
QVTSDK_FORWARD5(475, QVTSdk_GlobalAddRightClickMenuItem, p, p, p, p, p)
QVTSDK_FORWARD4(476, QVTSdk_GlobalDisplayCustomSettingsDialog, i, i, p, p)
QVTSDK_FORWARD1(477, QVTSdk_GlobalCancelCustomSettingsDialog, p)
QVTSDK_FORWARD3(478, QVTSdk_GlobalRequestDynamicCustomSettingsValues, p, p, p)
QVTSDK_FORWARD2(479, QVTSdk_GlobalSetDynamicCustomSettingsValues, p, p)
QVTSDK_FORWARD3(480, QVTSdk_TaskRefConnectionsEnum, i, i, p)
QVTSDK_FORWARD2(481, QVTSdk_TaskUtilSprintTaskRefEnum, i, p)
QVTSDK_FORWARD3(482, QVTSdk_UtilGetWorkflowContainerFlags, i, i, p)
QVTSDK_FORWARD3(483, QVTSdk_VersionControlFileExists, p, i, p)
QVTSDK_FORWARD1(484, QVTSdk_VersionControlOperationPending, p)
QVTSDK_FORWARD3(485, QVTSdk_UtilTaskCommentExists, i, i, p)
QVTSDK_FORWARD3(486, QVTSdk_UtilGlobalReportExists, i, i, p)
QVTSDK_FORWARD4(487, QVTSdk_UtilProjectReportExists, i, i, i, p)
QVTSDK_FORWARD4(488, QVTSdk_UtilWorkflowObjectExists, i, i, i, p)
QVTSDK_FORWARD3(489, QVTSdk_UtilWorkflowExists, i, i, p)
QVTSDK_FORWARD5(490, QVTSdk_ResourceUtilExpandResources, i, i, i, p, p)
QVTSDK_FORWARD1(491, QVTSdk_ResourceSetChatOnlineStatus, i)
QVTSDK_FORWARD2(492, QVTSdk_ResourceGetChatOnlineStatus, i, p)
QVTSDK_FORWARD2(493, QVTSdk_ResourceSetDoNotDisturb, i, i)
QVTSDK_FORWARD2(494, QVTSdk_ResourceGetDoNotDisturb, i, p)
QVTSDK_FORWARD3(495, QVTSdk_ResourceSendChatMessage, i, p, p)
QVTSDK_FORWARD3(496, QVTSdk_ResourceSetLastReadChatID, i, p, p)
QVTSDK_FORWARD3(497, QVTSdk_ResourceGetLastReadChatID, i, p, p)
QVTSDK_FORWARD6(498, QVTSdk_ResourceUploadAvatar, i, p, i, i, i, p)
QVTSDK_FORWARD3(499, QVTSdk_ResourceGetTimesheetDay, i, p, p)
QVTSDK_FORWARD3(500, QVTSdk_TimesheetRowSetActivityID, i, i, i)
QVTSDK_FORWARD3(501, QVTSdk_TimesheetRowSetProjectID, i, i, i)
QVTSDK_FORWARD3(502, QVTSdk_TimesheetRowSetTaskID, i, i, i)
QVTSDK_FORWARD3(503, QVTSdk_TimesheetRowSetStartedTime, i, i, i)
QVTSDK_FORWARD3(504, QVTSdk_TimesheetRowSetDurationTime, i, i, i)
QVTSDK_FORWARD3(505, QVTSdk_TimesheetRowSetComment, i, i, p)
QVTSDK_FORWARD2(506, QVTSdk_TimesheetRowDelete, i, i)
QVTSDK_FORWARD5(507, QVTSdk_TimesheetGetDateRange, i, p, p, p, p)
QVTSDK_FORWARD4(508, QVTSdk_ChatHistoryGetHistory, p, p, p, p)
QVTSDK_FORWARD2(509, QVTSdk_VariantDecode_QVTChatMessage, p, p)
QVTSDK_FORWARD2(510, QVTSdk_VariantDecode_QVTProjectCustomColumns, p, p)
QVTSDK_FORWARD2(511, QVTSdk_VariantDecode_QVTProjectCustomColumnsColumn, p, p)
QVTSDK_FORWARD2(512, QVTSdk_VariantDecode_QVTProjectWorkflowSettings, p, p)
QVTSDK_FORWARD2(513, QVTSdk_VariantDecode_QVTHolidays, p, p)
QVTSDK_FORWARD2(514, QVTSdk_VariantDecode_QVTWorkingDays, p, p)
QVTSDK_FORWARD2(515, QVTSdk_VariantDecode_QVTCustomWorkingDays, p, p)
QVTSDK_FORWARD2(516, QVTSdk_VariantDecode_QVTWorkingHours, p, p)
QVTSDK_FORWARD2(517, QVTSdk_VariantDecode_QVTCustomWorkingHours, p, p)
QVTSDK_FORWARD2(518, QVTSdk_VariantDecode_QVTProjectDefaultColumns, p, p)
QVTSDK_FORWARD2(519, QVTSdk_TaskGetLastAssignedInWorkflowStatuses, i, p)
QVTSDK_FORWARD1(520, QVTSdk_GlobalSetCommentThumbnailDimensionInPixels, i)
QVTSDK_FORWARD1(521, QVTSdk_GlobalGetCommentThumbnailDimensionInPixels, p)
QVTSDK_FORWARD2(522, QVTSdk_GlobalGetChatMessageLastID, p, p)
QVTSDK_FORWARD3(523, QVTSdk_ProjectGetOldCustomColumn, i, i, p)
QVTSDK_FORWARD1(524, QVTSdk_GlobalSetEmailSettings, p)
QVTSDK_FORWARD1(525, QVTSdk_GlobalGetEmailSettings, p)
QVTSDK_FORWARD1(526, QVTSdk_SessionSetConnectionLostTimeout, d)
QVTSDK_FORWARD1(527, QVTSdk_SessionGetDisconnectReason, p)
QVTSDK_FORWARD3(528, QVTSdk_GlobalDisplayCustomTaskStatusDialog, p, i, p)
QVTSDK_FORWARD1(529, QVTSdk_GlobalCancelCustomTaskStatusDialog, p)
QVTSDK_FORWARD2(530, QVTSdk_GlobalAddTasksCustomTaskStatusDialog, p, p)
QVTSDK_FORWARD3(531, QVTSdk_GlobalRegisterForCustomTaskStatusNotifications, p, p, p)
QVTSDK_FORWARD3(532, QVTSdk_ObjectCompare, p, p, p)
QVTSDK_FORWARD3(533, QVTSdk_TaskUtilGetEffectiveLinkedToMilestones, i, i, p)
QVTSDK_FORWARD2(534, QVTSdk_TaskGetOriginallyCreatedOnTime, i, p)
QVTSDK_FORWARD2(535, QVTSdk_VariantDecode_QVTProjectCustomColumnAncestry, p, p)
QVTSDK_FORWARD3(536, QVTSdk_ProjectGetCustomColumnAncestry, i, i, p)
QVTSDK_FORWARD1(537, QVTSdk_DashboardPageEnum, p)
QVTSDK_FORWARD2(538, QVTSdk_DashboardPageGetName, i, p)
QVTSDK_FORWARD2(539, QVTSdk_DashboardPageSetName, i, p)
QVTSDK_FORWARD2(540, QVTSdk_DashboardPageGetTheme, i, p)
QVTSDK_FORWARD2(541, QVTSdk_DashboardPageSetTheme, i, p)
QVTSDK_FORWARD1(542, QVTSdk_DashboardThemeEnum, p)
QVTSDK_FORWARD2(543, QVTSdk_DashboardPageGetSharedToWithViewingRights, i, p)
QVTSDK_FORWARD2(544, QVTSdk_DashboardPageSetSharedToWithViewingRights, i, p)
QVTSDK_FORWARD2(545, QVTSdk_DashboardPageGetSharedToWithEditingRights, i, p)
QVTSDK_FORWARD2(546, QVTSdk_DashboardPageSetSharedToWithEditingRights, i, p)
QVTSDK_FORWARD1(547, QVTSdk_DashboardPageDelete, i)
QVTSDK_FORWARD3(548, QVTSdk_DashboardPageCreate, p, i, p)
QVTSDK_FORWARD2(549, QVTSdk_DashboardPageIsPersonal, i, p)
QVTSDK_FORWARD2(550, QVTSdk_DashboardPageGetCreatedBy, i, p)
QVTSDK_FORWARD2(551, QVTSdk_DashboardPageGetLayout, i, p)
QVTSDK_FORWARD2(552, QVTSdk_DashboardPageSetLayout, i, p)
QVTSDK_FORWARD2(553, QVTSdk_ResourceGetDashboardPage, i, p)
QVTSDK_FORWARD2(554, QVTSdk_DashboardChartEnum, i, p)
QVTSDK_FORWARD6(555, QVTSdk_DashboardChartCreate, i, p, p, i, i, p)
QVTSDK_FORWARD1(556, QVTSdk_DashboardChartDelete, i)
QVTSDK_FORWARD2(557, QVTSdk_DashboardChartSetName, i, p)
QVTSDK_FORWARD2(558, QVTSdk_DashboardChartSetPresentationConfig, i, p)
QVTSDK_FORWARD2(559, QVTSdk_DashboardChartSetComputationConfig, i, p)
QVTSDK_FORWARD2(560, QVTSdk_DashboardChartGetName, i, p)
QVTSDK_FORWARD2(561, QVTSdk_DashboardChartGetPageID, i, p)
QVTSDK_FORWARD2(562, QVTSdk_DashboardChartGetComputationConfig, i, p)
QVTSDK_FORWARD2(563, QVTSdk_DashboardChartGetPresentationConfig, i, p)
QVTSDK_FORWARD2(564, QVTSdk_DashboardChartGetHistoricComputationConfigs, i, p)
QVTSDK_FORWARD2(565, QVTSdk_DashboardChartGetLastSampledHistoricComputationConfig, i, p)
QVTSDK_FORWARD2(566, QVTSdk_DashboardUtilGetMeasureAutoName, p, p)
QVTSDK_FORWARD2(567, QVTSdk_DashboardUtilGetFilterAutoName, p, p)
QVTSDK_FORWARD2(568, QVTSdk_DashboardUtilColumnCanBeUsedForDimension, p, p)
QVTSDK_FORWARD3(569, QVTSdk_DashboardUtilIsDimensionValidForResource, p, i, p)
QVTSDK_FORWARD3(570, QVTSdk_DashboardUtilIsMeasureValidForResource, p, i, p)
QVTSDK_FORWARD3(571, QVTSdk_DashboardUtilIsFilterValidForResource, p, i, p)
QVTSDK_FORWARD3(572, QVTSdk_DashboardUtilIsComputationConfigValidForResource, p, i, p)
QVTSDK_FORWARD2(573, QVTSdk_DashboardSubscribeToChart, i, p)
QVTSDK_FORWARD2(574, QVTSdk_DashboardSubscriptionGetLastResultSetAsString, p, p)
QVTSDK_FORWARD2(575, QVTSdk_DashboardSubscriptionGetLastResultSet, p, p)
QVTSDK_FORWARD2(576, QVTSdk_VariantDecode_QVTUntranslatedString, p, p)
QVTSDK_FORWARD2(577, QVTSdk_VariantDecode_QVTBinaryBuffer, p, p)
QVTSDK_FORWARD2(578, QVTSdk_ProjectSetBugReportResources, i, p)
QVTSDK_FORWARD2(579, QVTSdk_ProjectGetBugReportResources, i, p)
QVTSDK_FORWARD2(580, QVTSdk_ProjectSetDefaultQAWorkflow, i, i)
QVTSDK_FORWARD2(581, QVTSdk_ProjectGetDefaultQAWorkflow, i, p)
QVTSDK_FORWARD2(582, QVTSdk_ProjectGetConvertedQAWorkflow, i, p)
QVTSDK_FORWARD2(583, QVTSdk_VariantDecode_ProjectBugReportResources, p, p)
QVTSDK_FORWARD2(584, QVTSdk_TaskSetEpicFlag, i, i)
QVTSDK_FORWARD2(585, QVTSdk_TaskGetEpicFlag, i, p)
QVTSDK_FORWARD2(586, QVTSdk_ResourceReplaceGuestResourceWithHomeResource, i, i)
QVTSDK_FORWARD3(587, QVTSdk_ResourceMakeGuestResourceAHomeResource, i, p, p)
QVTSDK_FORWARD2(588, QVTSdk_TaskSetLastUpdatedBy, i, i)
QVTSDK_FORWARD2(589, QVTSdk_TaskGetLastUpdatedBy, i, p)
QVTSDK_FORWARD2(590, QVTSdk_ProjectCreateViewPreset, i, p)
QVTSDK_FORWARD2(591, QVTSdk_ProjectChangeViewPreset, i, p)
QVTSDK_FORWARD2(592, QVTSdk_ProjectDeleteViewPreset, i, i)
QVTSDK_FORWARD3(593, QVTSdk_ProjectGetColumnMetaData, i, p, p)
QVTSDK_FORWARD3(594, QVTSdk_ProjectSetColumnMetaData, i, p, p)
QVTSDK_FORWARD2(595, QVTSdk_VariantDecode_QVTProjectColumnMetaData, p, p)
QVTSDK_FORWARD2(596, QVTSdk_VariantDecode_QVTProjectViewPreset, p, p)
QVTSDK_FORWARD2(597, QVTSdk_ProjectClone, p, p)
#undef QVTSDK_FORWARD0
#undef QVTSDK_FORWARD1
#undef QVTSDK_FORWARD2
#undef QVTSDK_FORWARD3
#undef QVTSDK_FORWARD4
#undef QVTSDK_FORWARD5
#undef QVTSDK_FORWARD6
#undef QVTSDK_OWN1
#undef QVTSDK_OWN2
#undef QVTSDK_NOSLOT
#endif /* QVTSDK_TABLE */
