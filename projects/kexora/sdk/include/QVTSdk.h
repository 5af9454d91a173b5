/* QVTSdk.h: the C interface of QVTSdk.x64.dll for host programs.
 *
 * Compiles as C11 and as C++ and needs only <stddef.h>, <stdint.h> and <wchar.h>. Every export is a plain C function
 * that returns a 32-bit result (0 is success, see enum QVTSdk_EResult), except QVTSdk_SessionOpen and
 * QVTSdk_SessionOpenVirtual, which return a session handle. Every export but QVTSdk_SessionOpen and
 * QVTSdk_MemoryFree takes a session handle first. Texts are UTF-16 (wchar_t, zero-terminated); a null text counts as
 * the empty text. A const pointer argument is only read by the export; a plain void * may be written through, kept
 * by the module, or carry a 64-bit value.
 *
 * A host links against the import library (libQVTSdk.x64.dll.a beside the DLL) or loads the DLL and finds each
 * function with GetProcAddress: every export has a pointer type of its name with F in front (FQVTSdk_SessionOpen).
 */
#ifndef QVTSDK_H_INCLUDED
#define QVTSDK_H_INCLUDED

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

/* The version of the interface this header describes: pass it as sdkVersion to QVTSdk_SessionOpen. */
#define QVTSDK_VERSION 0x7003

/* Put before every declaration below; empty unless the host defines it (for example as __declspec(dllimport)). */
#ifndef QVTSDK_API
#define QVTSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A session handle: a real session (QVTSdk_SessionOpen) or a virtual one (QVTSdk_SessionOpenVirtual). Opaque; valid
 * from the open until its close. */
typedef struct CKXSDK_SessionHandle CKXSDK_SessionHandle;

/* The host's callback: the module calls pFunction(pContext, a, b, c) and takes its result; what a, b, c and the
 * result mean is the module's. */
typedef uint64_t (*FKXSDK_ClientCallback)(void *context, uint64_t a, uint64_t b, uint64_t c);
/* Keeps a function and its context together so the module can call pFunction(pContext, a, b, c).
   QVTSdk_SessionOpen copies the record, so the host's own struct may be a local that ends once the
   open returns. The copy holds the same two pointers, though. Whatever pContext points at, and the
   function itself, must therefore stay valid for as long as the session may call back, and calls
   can come before the open returns. */
typedef struct CKXSDK_CallbackRecord
{
	/* Passed as the first argument of every call, ahead of a, b and c. The copied record refers to
	   the same object the host gave, so that object must outlive the session rather than just the
	   open. */
	void *m_pContext;
	/* Called with exactly the FKXSDK_ClientCallback shape: the context, then three uint64_t
	   values, returning a uint64_t. A function with other parameter or result types must not be
	   cast into this slot, because the module passes and reads 64-bit integers whatever the
	   function expects. */
	FKXSDK_ClientCallback m_pFunction;
} CKXSDK_CallbackRecord;

/* Bits of CKXSDK_ConnectionSettings.m_Flags; QVTSdk_mc_TlsFlagsTaken are taken, the others ignored. Without trusted
 * certificates, a trusted directory, 0x08 or 0x10, the server's certificate is not verified. */
enum QVTSdk_ETlsFlags
{
	/* Changes only how a refusal is classed, not whether the channel is refused. With this bit, a
	   refusal caused by trust errors alone counts as one a user could confirm. A refusal for other
	   errors is covered only by 0x20, so 0x21 marks both kinds. */
	QVTSdk_mc_TlsConfirmableTrustErrors = 0x01, /* a refusal for trust errors only counts as one a user could confirm */
	/* It lies inside the 0x3F mask, so it is taken and reaches the module rather than being
	   dropped like bits above it. Setting it alters nothing in how the library checks the server's
	   certificate. */
	QVTSdk_mc_TlsReserved = 0x02,               /* handed to the module; the library gives it no meaning */
	/* The server must present exactly the certificate given in m_pTrusted, so a host setting this
	   bit also fills m_pTrusted and m_TrustedLength. Giving m_pTrusted is by itself one of the
	   sources that turn verification on. */
	QVTSdk_mc_TlsPinned = 0x04,                 /* accept exactly the trusted certificate (m_pTrusted) */
	/* Adds the system's "ROOT" and "CA" stores to whatever m_pTrusted and m_pTrustedDirectory
	   give, rather than replacing them. Set on its own, with no buffer or directory, it is already
	   enough to turn verification of the server's certificate on. */
	QVTSdk_mc_TlsTrustSystemStores = 0x08,      /* also trust the system's "ROOT" and "CA" certificate stores */
	/* Unlike 0x04 and 0x08, which only widen or narrow what is trusted, this bit also asks for the
	   host-name check. On its own it is one of the four things that switch verification on. */
	QVTSdk_mc_TlsCheckHostName = 0x10,          /* verify the server's certificate and its host name */
	/* The counterpart of 0x01 for every error other than trust errors. With 0x01 and 0x20 both set
	   (0x21), both kinds of refusal count as ones a user could confirm. */
	QVTSdk_mc_TlsConfirmableOtherErrors = 0x20, /* a refusal for other errors counts as one a user could confirm */
	/* The union of the six bits above: 0x01|0x02|0x04|0x08|0x10|0x20 = 0x3F. Anything outside it
	   is ignored rather than refused. For example, m_Flags 0x58 is taken as 0x18 (system stores
	   plus host-name check), and the 0x40 bit is simply lost. Flags never make the open refuse its
	   arguments; only 33, 71, 72 and 73 do that. */
	QVTSdk_mc_TlsFlagsTaken = 0x3F
};

/* TLS settings, argument settings of QVTSdk_SessionOpen (null: TLS 1.2 without checks). Buffers are PEM texts with
 * their lengths (a null pointer leaves that buffer empty); the directories are UTF-16 and may be null. Copied at the
 * open. 96 bytes: each length is followed by 4 bytes of padding. */
typedef struct CKXSDK_ConnectionSettings
{
	/* Masked with QVTSdk_mc_TlsFlagsTaken before use. A value of 0, with every buffer empty and
	   both directories null, leaves the server's certificate unverified, as a null settings
	   pointer does. */
	uint32_t m_Flags; /* QVTSdk_ETlsFlags */
	/* Keeps m_CertificateLength at offset 8. With these explicit padding fields, every pointer
	   sits at an 8-byte offset (16, 32, 48, 64, 72, 80) on x64, where pointers take 8 bytes. The
	   field offsets therefore do not depend on the compiler inserting padding, and the host and
	   the library agree on them. */
	uint32_t m_Padding0;
	/* Byte length of the PEM text at m_pCertificate, at offset 8. With that pointer null the
	   buffer stays empty, so the length matters only beside a non-null pointer. */
	uint32_t m_CertificateLength;
	/* A host that starts from CKXSDK_ConnectionSettings s = {0}; gets every padding field, flag
	   and length at zero and every pointer null: the unverified setting. It then fills in only the
	   buffers and bits it needs. */
	uint32_t m_Padding1;
	/* The host's own certificate, at offset 16, paired with the key in m_pPrivateKey. The open
	   copies the text, so the host may free or reuse this memory as soon as QVTSdk_SessionOpen
	   returns. */
	const void *m_pCertificate; /* the host's own certificate */
	/* Byte length of the PEM key text at m_pPrivateKey, at offset 24. */
	uint32_t m_PrivateKeyLength;
	uint32_t m_Padding2;
	/* The key belonging to m_pCertificate, at offset 32. A key given without its certificate, or a
	   certificate without its key, is no argument the open refuses, since argument refusals are
	   only 33, 71, 72 and 73. */
	const void *m_pPrivateKey;
	/* Byte length of the PEM text at m_pRevocationList, at offset 40. */
	uint32_t m_RevocationListLength;
	uint32_t m_Padding3;
	/* A revocation list as PEM text, at offset 48. It is copied at the open like every other
	   buffer here. */
	const void *m_pRevocationList;
	/* Byte length of the PEM text at m_pTrusted, at offset 56. */
	uint32_t m_TrustedLength;
	uint32_t m_Padding4;
	/* Authority certificates as PEM, at offset 64. Giving them is one of the things that turn
	   verification on. With QVTSdk_mc_TlsPinned it also becomes the one certificate the server
	   must show. */
	const void *m_pTrusted; /* trusted (authority) certificates */
	/* A UTF-16, zero-terminated folder path at offset 72, or null for none. A non-null directory
	   is itself one of the sources that turn verification on. */
	const wchar_t *m_pTrustedDirectory;
	/* A UTF-16, zero-terminated folder path at offset 80, or null for none. */
	const wchar_t *m_pRevocationDirectory;
	/* At offset 88 and zero in a zero-initialized struct. The 4 bytes after it, up to the 96 of
	   the struct, are the compiler's tail padding, not a named field. */
	uint32_t m_VerifyDepth;
} CKXSDK_ConnectionSettings;

/* The result numbers: 0 is success; the library answers those marked "library" itself, the module all others.
 * 28 has no name. */
enum QVTSdk_EResult
{
	/* The only success value. The exports return int32_t, not this enum type, so a host compares
	   the returned number against these names. Any result other than 0 means the call did not
	   succeed. */
	QVTSdk_mc_Success = 0,                         /* library: success */
	/* Numbers 1 to 3, like every number here without the "library" mark, reach the host only as a
	   module's result handed back by an export. The library itself never produces them. */
	QVTSdk_mc_LibraryMissing = 1,
	QVTSdk_mc_LibraryFunctionsMissing = 2,
	QVTSdk_mc_LibraryTooOld = 3,
	/* From QVTSdk_SessionOpen it arrives in *error beside a null handle. When the host passed
	   error as null, the null handle is all it learns, and this holds for every failure of the
	   open. */
	QVTSdk_mc_ConnectFailed = 4,                   /* library: the connection to the server failed */
	QVTSdk_mc_LoginFailed = 5,                     /* library: the login failed */
	QVTSdk_mc_LoginInternalError = 6,
	/* Refers to the database argument of QVTSdk_SessionOpen. 8 below covers a database that exists
	   but is not online, so the two tell "wrong name" apart from "try later". */
	QVTSdk_mc_DatabaseMissing = 7,                 /* library: the database does not exist on the server */
	QVTSdk_mc_DatabaseOffline = 8,                 /* library: the database is not online */
	/* One number for two causes, an unknown resource and a wrong password, so the host cannot tell
	   from it which of the resource and password arguments was wrong. */
	QVTSdk_mc_CredentialsRefused = 9,              /* library: unknown resource or wrong password */
	QVTSdk_mc_LoginRefused = 10,                   /* library: the server refused the login */
	/* A library number, but raised because the module reported the failure, so its cause lies in
	   the module's download step rather than in the link to the server. */
	QVTSdk_mc_DownloadFailed = 11,                 /* library: the module reported that downloading the database failed */
	/* A connection that the server closes or resets can come back as this number rather than as
	   13. A host that reacts to dropped links therefore cannot rely on 13 alone. */
	QVTSdk_mc_Unspecified = 12,                    /* library: any other failure (a closed or reset connection too) */
	/* Used when the connection ended and no step of the login gave a more specific reason. Compare
	   12, which closed or reset connections may also produce. */
	QVTSdk_mc_ConnectionLost = 13,                 /* library: the connection ended, no step said why */
	/* From 14 on, only the numbers that carry the "library" mark come from the library. The
	   unmarked ones are the module's, and an export hands them to the host as the module returned
	   them. */
	QVTSdk_mc_InvalidIdentifier = 14,
	QVTSdk_mc_PasswordEmpty = 15,
	QVTSdk_mc_CallbackRegistered = 16,
	QVTSdk_mc_CallbackMissing = 17,
	QVTSdk_mc_BlockingTimedOut = 18,
	QVTSdk_mc_ResourceNotMember = 19,
	QVTSdk_mc_NotYetAvailable = 20,
	QVTSdk_mc_ConversionUnsupported = 21,
	QVTSdk_mc_IndexOutOfRange = 22,
	QVTSdk_mc_NotInitialized = 23,
	QVTSdk_mc_AlreadyInitialized = 24,
	QVTSdk_mc_OperationInProgress = 25,
	QVTSdk_mc_AccessDenied = 26,
	QVTSdk_mc_FileMissing = 27,
	QVTSdk_mc_ParseFailed = 29,
	QVTSdk_mc_CustomSettingsTypeInvalid = 30,
	QVTSdk_mc_NotInClientSdk = 31,
	QVTSdk_mc_OnlyInClientSdk = 32,
	/* debugMode 2 is refused at once: no connection is made, *error gets 33, the handle is null,
	   and certificateText keeps whatever the host left in it. */
	QVTSdk_mc_Deprecated = 33,                     /* library: debug mode 2, which is deprecated; nothing was sent */
	QVTSdk_mc_OnlyInQAProject = 34,
	QVTSdk_mc_SessionKeySize = 35,
	QVTSdk_mc_AuthenticationMethodInvalid = 36,
	/* A library number, but it concerns the pool that poolSize asks for at the open, not the
	   session's own login. */
	QVTSdk_mc_PoolUserFailed = 37,                 /* library: a pool user could not be created */
	/* For example, QVTSdk_SessionClose(NULL) returns 38, and closing the same handle twice returns
	   0 and then 38. An export on a virtual session also returns 38 when no pooled connection
	   became free within 600 seconds. */
	QVTSdk_mc_NoSession = 38,                      /* library: a null or closed handle, or no pooled connection within 600 s */
	/* For example, QVTSdk_VersionControlInit on a handle from QVTSdk_SessionOpenVirtual returns
	   39. The same call on the real session is handed to the module. */
	QVTSdk_mc_VirtualRefused = 39,                 /* library: not allowed on a virtual session */
	QVTSdk_mc_PoolNotInClientSdk = 40,
	/* Comes after the credentials were accepted as known, unlike 9, which covers an unknown
	   resource or a wrong password. */
	QVTSdk_mc_LoginDisabled = 41,                  /* library: the resource's login is disabled */
	/* Separates a network failure during authentication from a refusal (9, 10, 41). A host may
	   retry after 42, where a retry after those would get the same answer. */
	QVTSdk_mc_AuthenticationNetworkError = 42,     /* library: authentication failed for network reasons */
	QVTSdk_mc_WorkingDirectoryNotInClientSdk = 43,
	/* Comes when the module gave no interface the library can use, so the fix lies on the server
	   side, not in the host's arguments. */
	QVTSdk_mc_ServerTooOld = 44,                   /* library: the server must be updated (the module gave no usable interface) */
	/* Carries a comment but no "library" mark, so like the other unmarked numbers it is the
	   module's answer. */
	QVTSdk_mc_IdentifierGone = 45,                 /* the identifier never existed or was deleted meanwhile */
	QVTSdk_mc_TaskHasProxy = 46,
	QVTSdk_mc_FullTranslationIdMissing = 47,
	QVTSdk_mc_TranslationIdMissing = 48,
	QVTSdk_mc_ProviderNotAllowed = 49,
	QVTSdk_mc_ImageFormatUnsupported = 50,
	QVTSdk_mc_CropAreaTooLarge = 51,
	QVTSdk_mc_NoVersionControlHistory = 52,
	QVTSdk_mc_TimeZoneOrder = 53,
	/* Covers both the connection and the login phases; the number alone does not say which phase
	   ran out of time. */
	QVTSdk_mc_TimedOut = 54,                       /* library: the connection or the login timed out */
	QVTSdk_mc_ModuleNotLoadable = 55,              /* library: the downloaded module could not be loaded */
	/* The first of four channel numbers (56 to 59). An open failing with one of them, made with
	   sdkVersion 0x7003 or above and a certificateText pointer, receives a new text in that
	   pointer. The host frees it with QVTSdk_MemoryFree even when it is empty. */
	QVTSdk_mc_ChannelRefused = 56,                 /* library: the server refused the secure channel */
	/* How this refusal counts for the user depends on QVTSdk_mc_TlsConfirmableTrustErrors in the
	   settings' flags. The number itself is the same either way. */
	QVTSdk_mc_ChannelTrustError = 57,              /* library: the server's certificate is not trusted */
	/* Every certificate problem that is not a trust error lands here. Its classing as confirmable
	   follows QVTSdk_mc_TlsConfirmableOtherErrors. */
	QVTSdk_mc_CertificateError = 58,               /* library: another certificate error */
	/* Differs from 56: here the server offers no secure channel at all, where 56 means it refused
	   the one asked for. */
	QVTSdk_mc_NoSecureChannel = 59,                /* library: the server does not support a secure channel */
	QVTSdk_mc_CertificateSettingsNotInClientSdk = 60,
	QVTSdk_mc_DateTimeOutOfRange = 61,
	/* The module was obtained and loaded, unlike 55, but has no entry function the library can
	   call. */
	QVTSdk_mc_EntryMissing = 62,                   /* library: the module has no entry function */
	QVTSdk_mc_VersionRefused = 63,                 /* library: the server refused this version */
	QVTSdk_mc_PlatformRefused = 64,                /* library: the server does not support this platform */
	/* Compares the server's clock with this computer's. Setting the host's clock right can clear
	   it without any change to the server. */
	QVTSdk_mc_ClockSkew = 65,                      /* library: the server's clock is too far from this computer's */
	QVTSdk_mc_DashboardLayoutInvalid = 66,
	QVTSdk_mc_DashboardConfigurationInvalid = 67,
	QVTSdk_mc_NotProjectMember = 68,
	QVTSdk_mc_DefaultQAWorkflowUndeletable = 69,
	QVTSdk_mc_DefaultQAWorkflowHidden = 70,
	/* port is a uint32_t, so it cannot be negative. 0 and 65536 both give 71, while 1, 50256 and
	   65535 pass. Nothing is sent, and certificateText is left untouched. */
	QVTSdk_mc_PortInvalid = 71,                    /* library: the port is 0 or above 65535; nothing was sent */
	/* debugMode 0 and 1 pass, 2 gives 33, and 3 or any higher value gives 72. Nothing is sent
	   either way. */
	QVTSdk_mc_DebugModeInvalid = 72,               /* library: a debug mode other than 0, 1 and 2; nothing was sent */
	/* poolSize 0 asks for no pooled connections and so never triggers this. A poolSize larger than
	   the session handles still free, which are at most 65,535, does, before anything is sent. */
	QVTSdk_mc_PoolTooLarge = 73,                   /* library: the pool needs more session handles than are free; nothing was sent */
};

/* Opens a session and blocks until it is logged in or has failed: the handle, or null with the reason in *error.
 * error and certificateText may be null. server: host name or address (null or empty: this computer); port: 1 to
 * 65535, usually 50256 (any other number is refused with 71); loginValue is handed to the module unchanged; callback
 * is copied (may be null), and the module may call it before the open returns; sdkVersion: QVTSDK_VERSION;
 * debugMode: 0 release, 1 the debug build of the module, 2 refused with 33, any other refused with 72; poolSize:
 * pooled connections for virtual sessions (0: none; more than the session handles left, at most 65,535, refused
 * with 73); sdkDirectory: the folder of the version cache (null or empty: the program's folder); settings may be
 * null. A refused argument fails the open at once, before anything is sent. With sdkVersion 0x7003 or above and
 * certificateText given, a failed open stores a new UTF-16 text of the secure channel's certificate errors there
 * (empty when there were none), which the host frees with QVTSdk_MemoryFree; a successful open, and one that refused
 * an argument (33, 71, 72, 73), leave it untouched. */
QVTSDK_API CKXSDK_SessionHandle *QVTSdk_SessionOpen(int32_t *error, const wchar_t *server, uint32_t port,
	const wchar_t *database, const wchar_t *resource, const wchar_t *password, uint32_t loginValue,
	const CKXSDK_CallbackRecord *callback, uint32_t sdkVersion, uint32_t debugMode, uint32_t poolSize,
	const wchar_t *sdkDirectory, const CKXSDK_ConnectionSettings *settings, wchar_t **certificateText);

/* Closes a real or a virtual session: 0; 38 for a null or already closed handle. Closing a real session closes its
 * virtual sessions with it. */
QVTSDK_API int32_t QVTSdk_SessionClose(CKXSDK_SessionHandle *session);

/* A virtual session on a real session: null for a null, virtual or closed handle. */
QVTSDK_API CKXSDK_SessionHandle *QVTSdk_SessionOpenVirtual(CKXSDK_SessionHandle *session);

/* Frees memory the library allocated for the host (the certificate text of QVTSdk_SessionOpen): 0. */
QVTSDK_API int32_t QVTSdk_MemoryFree(void *memory);

/* The other exports, by name. Each hands its arguments to the server's implementation module and returns the
 * module's result, or 38 when the handle has no session (null, closed, or no pooled connection within 600 s).
 * The host calls QVTSdk_SessionProcess regularly on its real session (the README says how often); the library
 * never does. QVTSdk_ObjectFree(session, object, uint32_t *freed), QVTSdk_SessionLock(session, void **lock) and
 * QVTSdk_VersionControlInit(session, path, option; 39 on a virtual session) also serve the pool of virtual
 * sessions. */
QVTSDK_API int32_t QVTSdk_AuthenticationClientPluginRegister(CKXSDK_SessionHandle *, void *, void *);
/* The counterpart of the register export just above it: one plain void * after the handle against
   register's two. By the header's rule the module may keep a plain void * it was given, so memory
   the host passed to register stays valid for as long as the module may hold it. */
QVTSDK_API int32_t QVTSdk_AuthenticationClientPluginUnregister(CKXSDK_SessionHandle *, void *);
/* The only export with five plain void * arguments in a row, followed by an int32_t. Each of the
   five may be written through or kept by the module, so each must point at memory the host owns
   for the call. */
QVTSDK_API int32_t QVTSdk_AuthenticationClientProtocolEnded(CKXSDK_SessionHandle *, void *, void *, void *, void *, void *, int32_t);
QVTSDK_API int32_t QVTSdk_AuthenticationIntegrationProtocolEnded(CKXSDK_SessionHandle *, void *, void *, int32_t, void *);
/* Pairs with the export after it, which takes the same plain pointers plus an int32_t. The void *
   arguments here are not const, so the module may write through them. */
QVTSDK_API int32_t QVTSdk_AuthenticationResolveCredentials(CKXSDK_SessionHandle *, void *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_AuthenticationResolveCredentialsEnded(CKXSDK_SessionHandle *, void *, void *, int32_t, void *);
/* All four arguments after the handle are plain void *, so any of them may be written through or
   carry a 64-bit value. None is marked as read-only input. */
QVTSDK_API int32_t QVTSdk_ChatHistoryGetHistory(CKXSDK_SessionHandle *, void *, void *, void *, void *);
/* Enumerates with two plain pointers, while register takes an int32_t between them and unregister
   takes a single pointer. The host matches each call to these exact shapes. */
QVTSDK_API int32_t QVTSdk_CommunicationChannelEnum(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_CommunicationChannelRegister(CKXSDK_SessionHandle *, void *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_CommunicationChannelSendPacket(CKXSDK_SessionHandle *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_CommunicationChannelUnregister(CKXSDK_SessionHandle *, void *);
/* Each decode takes its input as const void *, which the export only reads, and writes its result
   through the plain void * after it. The encode exports further down have the same shape, so the
   types alone do not show the direction; the name does. */
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDate(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDroplist(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeFloat(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeGeneralCondition(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeInteger(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeMultiSelectDroplist(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeText(CKXSDK_SessionHandle *, const void *, void *);
/* Same argument shape as the decode family above: a read-only const void * followed by a plain
   void * for the result. */
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDate(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDroplist(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeFloat(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeGeneralCondition(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeInteger(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeMultiSelectDroplist(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeText(CKXSDK_SessionHandle *, const void *, void *);
/* The longest dashboard call: an int32_t, two read-only const void * inputs, two more int32_t
   values, and a plain void * last, which may be written through. */
QVTSDK_API int32_t QVTSdk_DashboardChartCreate(CKXSDK_SessionHandle *, int32_t, const void *, const void *, int32_t, int32_t, void *);
/* Delete takes only the int32_t id, and create hands a plain void * as its last argument, so an id
   from create is what a host passes here. */
QVTSDK_API int32_t QVTSdk_DashboardChartDelete(CKXSDK_SessionHandle *, int32_t);
/* From here the chart getters share one shape, an int32_t and then a plain void * for the answer.
   The setters below swap that void * for a const void * the export only reads. */
QVTSDK_API int32_t QVTSdk_DashboardChartEnum(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetComputationConfig(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetHistoricComputationConfigs(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetLastSampledHistoricComputationConfig(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetName(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetPageID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartGetPresentationConfig(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardChartSetComputationConfig(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardChartSetName(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardChartSetPresentationConfig(CKXSDK_SessionHandle *, int32_t, const void *);
/* Create takes a read-only const void *, an int32_t and a plain void *. Delete and every page
   getter and setter below take the page as an int32_t. */
QVTSDK_API int32_t QVTSdk_DashboardPageCreate(CKXSDK_SessionHandle *, const void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageDelete(CKXSDK_SessionHandle *, int32_t);
/* Takes no id, only a plain void * after the handle, as the theme enumeration further down also
   does. */
QVTSDK_API int32_t QVTSdk_DashboardPageEnum(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetCreatedBy(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetLayout(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetName(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetSharedToWithEditingRights(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetSharedToWithViewingRights(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageGetTheme(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageIsPersonal(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardPageSetLayout(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardPageSetName(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardPageSetSharedToWithEditingRights(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardPageSetSharedToWithViewingRights(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_DashboardPageSetTheme(CKXSDK_SessionHandle *, int32_t, const void *);
/* The subscription calls after this one take it as plain void * arguments, not as an int32_t id
   like charts and pages. */
QVTSDK_API int32_t QVTSdk_DashboardSubscribeToChart(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardSubscriptionGetLastResultSet(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_DashboardSubscriptionGetLastResultSetAsString(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_DashboardThemeEnum(CKXSDK_SessionHandle *, void *);
/* Each dashboard check from here takes plain void * arguments, and the four "Valid for resource"
   checks add an int32_t between them. None of the pointers is const, so the module may write
   through any of them. */
QVTSDK_API int32_t QVTSdk_DashboardUtilColumnCanBeUsedForDimension(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilGetFilterAutoName(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilGetMeasureAutoName(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilIsComputationConfigValidForResource(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilIsDimensionValidForResource(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilIsFilterValidForResource(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DashboardUtilIsMeasureValidForResource(CKXSDK_SessionHandle *, void *, int32_t, void *);
/* The entry is chosen by a plain void * and an int32_t, while the history itself is fetched with
   two plain void * arguments. */
QVTSDK_API int32_t QVTSdk_DataHistoryGetEntryData(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_DataHistoryGetHistory(CKXSDK_SessionHandle *, void *, void *);
/* The limit travels as a signed int32_t, so a negative value reaches the module as given; only the
   module decides what it means. */
QVTSDK_API int32_t QVTSdk_DataHistorySetMaxCacheEntries(CKXSDK_SessionHandle *, int32_t);
/* Takes nothing but the handle. With a null or closed handle it still returns 38, like every other
   export with a session handle first. */
QVTSDK_API int32_t QVTSdk_DebugCheckHeap(CKXSDK_SessionHandle *);
QVTSDK_API int32_t QVTSdk_GlobalAddRightClickMenuItem(CKXSDK_SessionHandle *, void *, void *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalAddTasksCustomTaskStatusDialog(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalCancelCustomSettingsDialog(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalCancelCustomTaskStatusDialog(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalDisplayCustomSettingsDialog(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalDisplayCustomTaskStatusDialog(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetChatMessageLastID(CKXSDK_SessionHandle *, void *, void *);
/* Get answers through a plain void *; the matching setter further down takes the dimension as a
   plain int32_t by value. */
QVTSDK_API int32_t QVTSdk_GlobalGetCommentThumbnailDimensionInPixels(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetCustomSettingsIdentifierHash(CKXSDK_SessionHandle *, void *, void *);
/* Three plain void * after an int32_t. The setter below has the same slots as const void *, which
   the export only reads. */
QVTSDK_API int32_t QVTSdk_GlobalGetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetDatabaseGUIDs(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetDocumentAttachmentLimit(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetEmailSettings(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetRegisteredCustomSettings(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetReport(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetReports(CKXSDK_SessionHandle *, int32_t, void *);
/* The global internal-data pair takes two plain void * arguments with no id. The project,
   resource, task and task-reference forms add one or two int32_t ids in front. */
QVTSDK_API int32_t QVTSdk_GlobalGetSDKInternalData(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetSDKInternalDataIdentifierHash(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetServerInternetName(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetStatisticsSettings(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_GlobalGetTimesheetConfig(CKXSDK_SessionHandle *, void *);
/* Register takes two plain void * arguments and unregister further down takes one. Pointers given
   here may be kept by the module, so they stay valid until the host unregisters. */
QVTSDK_API int32_t QVTSdk_GlobalRegisterCustomSettings(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalRegisterForCustomTaskStatusNotifications(CKXSDK_SessionHandle *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalRegisterForDynamicCustomSettingsNotifications(CKXSDK_SessionHandle *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalRegisterForRightClickNotifications(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_GlobalRequestDynamicCustomSettingsValues(CKXSDK_SessionHandle *, void *, void *, void *);
/* Counterpart of the getter above: the value goes in by value as an int32_t instead of through a
   pointer. */
QVTSDK_API int32_t QVTSdk_GlobalSetCommentThumbnailDimensionInPixels(CKXSDK_SessionHandle *, int32_t);
/* Three const void * inputs that the export only reads, after the same leading int32_t the getter
   takes. */
QVTSDK_API int32_t QVTSdk_GlobalSetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, const void *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetDocumentAttachmentLimit(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetDynamicCustomSettingsValues(CKXSDK_SessionHandle *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetEmailSettings(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetReports(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetSDKInternalData(CKXSDK_SessionHandle *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetServerInternetName(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetStatisticsSettings(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalSetTimesheetConfig(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_GlobalUnregisterCustomSettings(CKXSDK_SessionHandle *, void *);
/* Handle only: no id or output pointer. The int32_t result is all the host gets back. */
QVTSDK_API int32_t QVTSdk_GlobalWorkflowsRemoveDeleted(CKXSDK_SessionHandle *);
/* Localization calls take texts and ids as read-only const void * where they are inputs, and hand
   results back through a final plain void *. */
QVTSDK_API int32_t QVTSdk_LocalizationCreateUntranslatedStringFromString(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationCreateUntranslatedStringFromTranslationID(CKXSDK_SessionHandle *, int32_t, const void *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationGetDefaultLanguage(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationGetLanguageName(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationGetLanguages(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationGetTranslationIDFromFullTranslationID(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_LocalizationTranslateString(CKXSDK_SessionHandle *, const void *, const void *, void *);
/* Takes the object as a plain void *. ObjectFree and ObjectGetRef below take it the same way, with
   a second pointer for their answer. */
QVTSDK_API int32_t QVTSdk_ObjectAddRef(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ObjectCompare(CKXSDK_SessionHandle *, void *, void *, void *);
/* Declared with two plain void *, while the note above names the third argument uint32_t *freed. A
   uint32_t * converts to void * without a cast in both C and C++, so that call compiles as
   written. */
QVTSDK_API int32_t QVTSdk_ObjectFree(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_ObjectGetRef(CKXSDK_SessionHandle *, void *, void *);
/* Every calendar getter takes the project as an int32_t and answers through a plain void *. Each
   setter below has the same id and a const void * the export only reads. */
QVTSDK_API int32_t QVTSdk_ProjectCalendarGetCustomWorkingDays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarGetCustomWorkingHours(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarGetHolidays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarGetWorkingDays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarGetWorkingHours(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarSetCustomWorkingDays(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarSetCustomWorkingHours(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarSetHolidays(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarSetWorkingDays(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectCalendarSetWorkingHours(CKXSDK_SessionHandle *, int32_t, const void *);
/* From here most project calls lead with the project as an int32_t. Exceptions are clone, which
   takes two plain void *, create, enumeration, and the non-archived enumeration. */
QVTSDK_API int32_t QVTSdk_ProjectChangeViewPreset(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectClone(CKXSDK_SessionHandle *, void *, void *);
/* Create takes its description as a read-only const void * and answers through a plain void *.
   Delete below needs only the int32_t id. */
QVTSDK_API int32_t QVTSdk_ProjectCreate(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectCreateViewPreset(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCustomColumnsCreate(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCustomColumnsGet(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectCustomColumnsSet(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectDelete(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectDeleteViewPreset(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectDisplayUserMessage(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectEnum(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ProjectEnumNonArchived(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ProjectEnumReportResources(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetAgilePriorityCustomColumn(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetBugReportResources(CKXSDK_SessionHandle *, int32_t, void *);
/* Two int32_t values and then two plain void *, so both pointers may be written through. */
QVTSDK_API int32_t QVTSdk_ProjectGetCalendarDayInfo(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetColumnMetaData(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetCompletionStyle(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetConvertedQAWorkflow(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetCustomColumn(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetCustomColumnAncestry(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* A project id and a second int32_t before the same three plain void * the global form takes. The
   resource form below has two int32_t as well, and the project-resource form has three. */
QVTSDK_API int32_t QVTSdk_ProjectGetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetCustomStatisticsSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetDefaultActivatedColumns(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetDefaultActivatedNonHidableColumns(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetDefaultAvailableColumns(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetDefaultQAWorkflow(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetDetailedAccessRules(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetEmailSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetHistoryAutoSaveSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetKanbanWallSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetOldCustomColumn(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetProperties(CKXSDK_SessionHandle *, int32_t, void *);
/* One int32_t more than the report list below; the extra int32_t picks a single report from that
   list. */
QVTSDK_API int32_t QVTSdk_ProjectGetReport(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetReports(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetSDKInternalData(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetStatisticsSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetViewPresets(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetWallGroups(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetWallSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectGetWorkflowStatusStats(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
/* The backlog and QA opens take two int32_t values and answer through a plain void *. The "Util
   Get" forms further down take one int32_t. */
QVTSDK_API int32_t QVTSdk_ProjectOpenBacklogProject(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectOpenQAProject(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* Project-resource calls name the project and then the resource as two int32_t values. The remove
   call below stops there, with no pointer at all. */
QVTSDK_API int32_t QVTSdk_ProjectResourceAdd(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceEnum(CKXSDK_SessionHandle *, int32_t, void *);
/* Three int32_t values, then three plain void *: the deepest of the custom-settings getters, which
   take one, two, two and three ids for global, project, resource and project-resource settings. */
QVTSDK_API int32_t QVTSdk_ProjectResourceGetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceGetProperties(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceGetSDKInternalData(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceRemove(CKXSDK_SessionHandle *, int32_t, int32_t);
/* Same three ids as the getter above, but the three pointers are const void * that the export only
   reads. */
QVTSDK_API int32_t QVTSdk_ProjectResourceSetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, const void *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceSetProperties(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceSetSDKInternalData(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectResourceUtilIsMember(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* Sets the column by value as a second int32_t; the getter above answers through a plain void *. */
QVTSDK_API int32_t QVTSdk_ProjectSetAgilePriorityCustomColumn(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectSetBugReportResources(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetColumnMetaData(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetCustomStatisticsSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetDefaultActivatedColumns(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetDefaultQAWorkflow(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectSetDetailedAccessRules(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetEmailSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetHistoryAutoSaveSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetKanbanWallSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetProperties(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetReports(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetSDKInternalData(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetStatisticsSettings(CKXSDK_SessionHandle *, int32_t, const void *);
/* A read-only const void * between two int32_t values. The trailing int32_t is passed by value and
   never written back. */
QVTSDK_API int32_t QVTSdk_ProjectSetTimesheetLock(CKXSDK_SessionHandle *, int32_t, const void *, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectSetWallGroups(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectSetWallSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectUtilGetBacklog(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectUtilGetQA(CKXSDK_SessionHandle *, int32_t, void *);
/* The longest project utility: four int32_t values, then a plain void * for the answer. */
QVTSDK_API int32_t QVTSdk_ProjectUtilGetWorkflowProgression(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectUtilGetWorkflowStructure(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectUtilIsArchived(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectViewPresetApply(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* Workflow calls name the project as an int32_t, then the workflow as a second int32_t where one
   exists. Create instead takes a read-only description and answers through a plain void *. */
QVTSDK_API int32_t QVTSdk_ProjectWorkflowCreate(CKXSDK_SessionHandle *, int32_t, const void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowDelete(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowEnum(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowEnumObject(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowEnumWorkflow(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowGetNewestVersion(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowGetObject(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowGetSettings(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowSetLatestVersion(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ProjectWorkflowSetSettings(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
/* Register and the unregister export further down take the same two plain void * arguments.
   Pointers kept at registration stay valid at least until the matching unregister. */
QVTSDK_API int32_t QVTSdk_RegisterChangeCallback(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceChangeLockFlags(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
/* The only create call with a text argument: a UTF-16, zero-terminated const wchar_t *, where a
   null pointer counts as the empty text. A read-only const void * comes before it, and an int32_t
   and a plain void * come after. */
QVTSDK_API int32_t QVTSdk_ResourceCreate(CKXSDK_SessionHandle *, const void *, const wchar_t *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceDelete(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_ResourceEnum(CKXSDK_SessionHandle *, void *);
/* From here most resource calls take the resource as an int32_t. The impersonation and logged-in
   getters take only a plain void *, and the name lookup takes a text. */
QVTSDK_API int32_t QVTSdk_ResourceGetChatOnlineStatus(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetDashboardPage(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetDoNotDisturb(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetEffectiveLanguage(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetGlobalSettings(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetImpersonate(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetLastReadChatID(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetLastUsedLanguage(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetLockFlags(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetLoggedIn(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetNameFromResource(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetPreferredLanguage(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetProperties(CKXSDK_SessionHandle *, int32_t, void *);
/* The name goes in as a const wchar_t *, and a null name is treated as the empty text rather than
   as a missing argument. */
QVTSDK_API int32_t QVTSdk_ResourceGetResourceFromName(CKXSDK_SessionHandle *, const wchar_t *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetSDKInternalData(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGetTimesheetDay(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupCreate(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupDelete(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_ResourceGroupEnum(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupGetNameFromResourceGroup(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupGetProperties(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupGetResources(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupSetProperties(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ResourceGroupUtilResourceGroupExists(CKXSDK_SessionHandle *, int32_t, void *);
/* Two int32_t values and a plain void *. The matching getter above takes only a plain void *. */
QVTSDK_API int32_t QVTSdk_ResourceImpersonate(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceMakeGuestResourceAHomeResource(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceReplaceGuestResourceWithHomeResource(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ResourceSendChatMessage(CKXSDK_SessionHandle *, int32_t, const void *, void *);
QVTSDK_API int32_t QVTSdk_ResourceSetChatOnlineStatus(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_ResourceSetCustomSettingsValue(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ResourceSetDoNotDisturb(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_ResourceSetGlobalSettings(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ResourceSetLastReadChatID(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ResourceSetLastUsedLanguage(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_ResourceSetPreferredLanguage(CKXSDK_SessionHandle *, int32_t, const void *);
/* Takes a read-only const void * and then a UTF-16 const wchar_t *, the second of the two resource
   exports with a text argument. */
QVTSDK_API int32_t QVTSdk_ResourceSetProperties(CKXSDK_SessionHandle *, int32_t, const void *, const wchar_t *);
QVTSDK_API int32_t QVTSdk_ResourceSetSDKInternalData(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_ResourceTimesheetPeriodDataDelete(CKXSDK_SessionHandle *, int32_t, void *);
/* A plain void * followed by three int32_t values and another plain void *. The first pointer is
   not const, so the module may write through it. */
QVTSDK_API int32_t QVTSdk_ResourceUploadAvatar(CKXSDK_SessionHandle *, int32_t, void *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_ResourceUtilExpandResources(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *);
/* The session exports from here take only the handle, or the handle and one more argument. */
QVTSDK_API int32_t QVTSdk_SessionGetDisconnectReason(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_SessionGetInfo(CKXSDK_SessionHandle *, void *);
/* Declared with a plain void *, while the note above names it void **lock. A void ** converts to
   void * implicitly in C and C++, so the address of a void * variable can be passed directly. */
QVTSDK_API int32_t QVTSdk_SessionLock(CKXSDK_SessionHandle *, void *);
/* Takes only the handle. An int32_t result other than 0 is the module's or 38, as for every export
   taking a handle. */
QVTSDK_API int32_t QVTSdk_SessionProcess(CKXSDK_SessionHandle *);
/* The timeout is a double. Under the x64 Windows calling convention it travels in a floating-point
   register (XMM1), not an integer one. A call through a pointer type that declares an integer here
   would therefore pass garbage, which is why FQVTSdk_SessionSetConnectionLostTimeout must be used
   with GetProcAddress. */
QVTSDK_API int32_t QVTSdk_SessionSetConnectionLostTimeout(CKXSDK_SessionHandle *, double);
QVTSDK_API int32_t QVTSdk_SessionStop(CKXSDK_SessionHandle *);
/* Task calls lead with the task as an int32_t. Getters answer through a plain void *. Setters take
   a number by value as int32_t or double, or a structure as a const void * the export only reads. */
QVTSDK_API int32_t QVTSdk_TaskChangeDisposition(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_TaskConnectionDelete(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskConnectionGetConnectFrom(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskConnectionGetConnectTo(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskConnectionGetConnectionType(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskConnectionGetLeadLagTime(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskConnectionSetConnectionType(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskConnectionSetLeadLagTime(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskCreateComment(CKXSDK_SessionHandle *, int32_t, const void *, void *);
QVTSDK_API int32_t QVTSdk_TaskCreateUnified(CKXSDK_SessionHandle *, int32_t, const void *, void *);
QVTSDK_API int32_t QVTSdk_TaskDelete(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskDeleteComment(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskEnum(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumComments(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumConnections(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumCustomColumnData(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumIdealDaysHistoryDays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumPointsHistoryDays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumReferences(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskEnumWorkRemainingHistoryDays(CKXSDK_SessionHandle *, int32_t, void *);
/* The only task call that leads with a plain void * instead of a task id, followed by an int32_t
   and a plain void * for the result. */
QVTSDK_API int32_t QVTSdk_TaskFind(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetAgilePriorityCategory(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetArchived(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetAttachedDocuments(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetAttachmentPath(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetBacklogCategory(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetBacklogPriority(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetBudgetedWork(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetBugPriority(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetColor(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetComment(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCommentSDKInternalData(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCommentsOptions(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCompleted(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetComplexityPoints(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetConfidence(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetContainer(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCreatedFromWorkflowObject(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCreatedPipelineTasks(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetCustomColumnData(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetDefaultWorkflow(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetDelegateTo(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetDescription(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetDetailedDescription(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetDuration(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetEpicFlag(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetEstimatedIdealDays(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetForceSubProject(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetFullyCreated(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetHyperlink(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetIdealDaysHistory(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* Three int32_t values and a plain void *. The plural form below takes just the task id and
   answers for every status through one plain void *. */
QVTSDK_API int32_t QVTSdk_TaskGetLastAssignedInWorkflowStatus(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastAssignedInWorkflowStatuses(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastEnterWorkflowStatus(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastExitWorkflowStatus(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastResourceCommentReadTime(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastUpdatedBy(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLastUpdatedTime(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLinkedTo(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLinkedToMilestones(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLinkedToPipelineTask(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLinkedToSprint(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLockedBy(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetLockedType(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetMainReference(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetOriginallyCreatedBy(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetOriginallyCreatedOnTime(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetPercentComplete(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetPointsHistory(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetProxy(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetResourceAllocation(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetRisk(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSDKInternalData(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSeverity(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSprintAllocatedResources(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSprintPriority(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSprintResourceAllocation(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetSprintResourcesHaveFullRights(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetStartOffset(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetStatus(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetStepsToReproduce(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetTimeZones(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetTotalDuration(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetType(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetUserStoryFlag(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetVacationOptions(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetVisibleTo(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWallItemColor(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWallPositions(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWorkRemaining(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWorkRemainingHistory(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWorkflow(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskGetWorkflowStatus(CKXSDK_SessionHandle *, int32_t, void *);
/* Two plain void * after the task id, so both may be written through by the module. */
QVTSDK_API int32_t QVTSdk_TaskMoveProject(CKXSDK_SessionHandle *, int32_t, void *, void *);
/* Three int32_t values and no pointer: nothing comes back but the int32_t result. */
QVTSDK_API int32_t QVTSdk_TaskNotifyCommentPosted(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskPipelineGetTaskRef(CKXSDK_SessionHandle *, int32_t, void *);
/* Task-reference calls take the reference as an int32_t. This one clears with only that id, and
   its getter below answers through a plain void *. */
QVTSDK_API int32_t QVTSdk_TaskRefClearNewlyCreated(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskRefConnect(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefConnectionsEnum(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefEnum(CKXSDK_SessionHandle *, int32_t, void *);
/* A plain void * for the column, then two more plain void *. None is const, so the module may
   write through any of them. */
QVTSDK_API int32_t QVTSdk_TaskRefGetColumnText(CKXSDK_SessionHandle *, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetContainer(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetMilestoneSummary(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetNewlyCreated(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetPreviousID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetPreviousWorkPriorityID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetSDKInternalData(CKXSDK_SessionHandle *, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetSummary(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetTask(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetTreeLevel(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefGetUIDHistory(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefSetSDKInternalData(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_TaskRefSetUIDHistory(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilCanStartNow(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilEnumChildren(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilEnumPipelineProgression(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetNext(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetNextAtSameOrLowerLevel(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetNextSibling(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetParent(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetPrevAtSameOrLowerLevel(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetPrevSibling(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilGetSubProjectPath(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilHasChildren(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilIsCompleted(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskRefUtilIsInFindContext(CKXSDK_SessionHandle *, int32_t, void *, void *);
/* Three int32_t values, then a plain void * for the answer. */
QVTSDK_API int32_t QVTSdk_TaskRefUtilMoveInTree(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
/* Takes the reference id and nothing else. */
QVTSDK_API int32_t QVTSdk_TaskRefUtilTraceTree(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetAgilePriorityCategory(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetArchived(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetAttachedDocuments(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetBacklogCategory(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetBacklogPriority(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetBudgetedWork(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetBugPriority(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetColor(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetComment(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetCommentSDKInternalData(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetCommentsOptions(CKXSDK_SessionHandle *, int32_t, const void *);
/* Takes two int32_t values after the task id; a setter such as TaskSetColor takes just one. */
QVTSDK_API int32_t QVTSdk_TaskSetCompleted(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetComplexityPoints(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetConfidence(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetCreatedFromWorkflowObject(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetCreatedPipelineTasks(CKXSDK_SessionHandle *, int32_t, const void *);
/* A read-only const void * between int32_t values; the last int32_t is passed by value. */
QVTSDK_API int32_t QVTSdk_TaskSetCustomColumnData(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetDefaultWorkflow(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetDelegateTo(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetDescription(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetDetailedDescription(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetDuration(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetEpicFlag(CKXSDK_SessionHandle *, int32_t, int32_t);
/* The estimate goes in as a double, like the work-remaining setter below. Through GetProcAddress
   this needs FQVTSdk_TaskSetEstimatedIdealDays, since a double argument travels in an XMM register
   on x64. */
QVTSDK_API int32_t QVTSdk_TaskSetEstimatedIdealDays(CKXSDK_SessionHandle *, int32_t, double);
QVTSDK_API int32_t QVTSdk_TaskSetForceSubProject(CKXSDK_SessionHandle *, int32_t, int32_t);
/* Takes only the task id. Nothing is set but the state its name gives. */
QVTSDK_API int32_t QVTSdk_TaskSetFullyCreated(CKXSDK_SessionHandle *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetHyperlink(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetIdealDaysHistory(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetLastResourceCommentReadTime(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetLastUpdatedBy(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetLastUpdatedTime(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetLinkedTo(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetLinkedToMilestones(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetLockedBy(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetOriginallyCreatedBy(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetPercentComplete(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetPointsHistory(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
/* A read-only const void * followed by two int32_t values passed by value. */
QVTSDK_API int32_t QVTSdk_TaskSetResourceAllocation(CKXSDK_SessionHandle *, int32_t, const void *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetRisk(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetSDKInternalData(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetSeverity(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetSprintAllocatedResources(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetSprintPriority(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetSprintResourceAllocation(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetSprintResourcesHaveFullRights(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetStartOffset(CKXSDK_SessionHandle *, int32_t, int32_t);
/* Four int32_t values after the handle, the most any task setter passes by value. */
QVTSDK_API int32_t QVTSdk_TaskSetStatus(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetStepsToReproduce(CKXSDK_SessionHandle *, int32_t, const void *);
/* A read-only const void * with a trailing int32_t, the same pattern as TaskSetCustomColumnData
   above. */
QVTSDK_API int32_t QVTSdk_TaskSetTimeZones(CKXSDK_SessionHandle *, int32_t, const void *, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetUserStoryFlag(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetVacationOptions(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetVisibleTo(CKXSDK_SessionHandle *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetWallItemColor(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetWallPositions(CKXSDK_SessionHandle *, int32_t, const void *);
/* A double, like the ideal-days setter above. The getter answers through a plain void *, so the
   host reads the value from memory rather than as a floating-point result. */
QVTSDK_API int32_t QVTSdk_TaskSetWorkRemaining(CKXSDK_SessionHandle *, int32_t, double);
QVTSDK_API int32_t QVTSdk_TaskSetWorkRemainingHistory(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TaskSetWorkflow(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TaskSetWorkflowStatus(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
/* Takes only a plain void * after the handle and no task id. */
QVTSDK_API int32_t QVTSdk_TaskUpdatePipelineWorkflowToNewestVersion(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilGetEffectiveLinkedToMilestones(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilGetWorkflowProgression(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilGetWorkflowProgressionFromTaskStatusChange(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilOneTaskRefHasChildren(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilSprintTaskRefEnum(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_TaskUtilUpdateAgilePriority(CKXSDK_SessionHandle *, int32_t);
/* The timesheet range comes back through four plain void * after one int32_t. The row setters
   below take two int32_t values and a third int32_t by value. */
QVTSDK_API int32_t QVTSdk_TimesheetGetDateRange(CKXSDK_SessionHandle *, int32_t, void *, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_TimesheetRowDelete(CKXSDK_SessionHandle *, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TimesheetRowSetActivityID(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
/* The one row setter whose value is a read-only const void * instead of an int32_t. */
QVTSDK_API int32_t QVTSdk_TimesheetRowSetComment(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_TimesheetRowSetDurationTime(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TimesheetRowSetProjectID(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TimesheetRowSetStartedTime(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
QVTSDK_API int32_t QVTSdk_TimesheetRowSetTaskID(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
/* The same two plain void * as QVTSdk_RegisterChangeCallback. Each registration is undone with the
   same pointer values. */
QVTSDK_API int32_t QVTSdk_UnregisterChangeCallback(CKXSDK_SessionHandle *, void *, void *);
/* Column-to-field and field-to-column conversions both take two plain void *, so both directions
   share one call shape. */
QVTSDK_API int32_t QVTSdk_UtilColumnToTaskField(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilConvertFindStringToReport(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilConvertReportToFindString(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilDecodeCustomChoiceValue(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_UtilDecodeCustomColumnDateTimeValue(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_UtilDecodeCustomColumnResourcesValue(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_UtilEncodeCustomColumnDateTimeValue(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_UtilEncodeCustomColumnResourcesValue(CKXSDK_SessionHandle *, const void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetColumnData(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetColumnDataItemFormatted(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetColumnDescription(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetColumnHash(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetColumnName(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetFindCriteriaDataTypeFromColumn(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetFindCriteriaDataTypeFromData(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetLastErrorDescription(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetRealProjectIDFromProjectID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowContainerFlags(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* A plain void * between two int32_t values, then a plain void * for the answer. */
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowIDFromName(CKXSDK_SessionHandle *, int32_t, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowName(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
/* Two int32_t values and three plain void *. The second int32_t matches the one that
   QVTSdk_UtilGetWorkflowName takes. */
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowObjectIDFromName(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowObjectName(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetWorkflowType(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilGetZentaroURL(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilGlobalReportExists(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsColumnReadOnly(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDBacklogProject(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDProject(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDQAProject(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDResource(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDTask(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDTaskRef(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilIsIDValid(CKXSDK_SessionHandle *, int32_t, void *);
/* Two plain void * around two int32_t values, then another plain void *. The update call below
   takes only two plain void *. */
QVTSDK_API int32_t QVTSdk_UtilPrepareFindContext(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilProjectReportExists(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilTaskCommentExists(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilTaskFieldToColumn(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilUpdateFindContext(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_UtilWorkflowExists(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_UtilWorkflowObjectExists(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
/* Every variant decode takes the encoded value as a const void *, which the export only reads, and
   writes the decoded value through a plain void *. */
QVTSDK_API int32_t QVTSdk_VariantDecode_ProjectBugReportResources(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTBinaryBuffer(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTChatMessage(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTCustomWorkingDays(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTCustomWorkingHours(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskCreated(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskMoved(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskProxyCreated(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskProxyDeleted(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskRenameCustomColumn(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTDataHistoryTaskRestoredFromHistory(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTFP32(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTFP64(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTHolidays(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTInt32(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTInt64(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectColumnMetaData(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectCustomColumnAncestry(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectCustomColumns(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectCustomColumnsColumn(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectDefaultColumns(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectViewPreset(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTProjectWorkflowSettings(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTStatisticsCustomStatisticsFrequency(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTStatisticsMultiFrequency(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTString(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskAttachedDocuments(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskCommentsOptions(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskDelegateTo(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskLinkedTo(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskLinkedToMilestones(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskResourceAllocation(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskSprintAllocatedResources(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskSprintResourceAllocation(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskTimeZones(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskVacationOptions(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTTaskVisibleTo(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTUInt32(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTUInt64(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTUniqueID(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTUntranslatedString(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTWorkingDays(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VariantDecode_QVTWorkingHours(CKXSDK_SessionHandle *, const void *, void *);
/* Takes the status by value as an int32_t and writes the encoded form through a plain void *. */
QVTSDK_API int32_t QVTSdk_VariantEncode_EQVTTaskStatus(CKXSDK_SessionHandle *, int32_t, void *);
/* The value is a float. With the prototype in scope, C and C++ pass it as a float. A call through
   GetProcAddress's untyped FARPROC would promote it to double, so the result must be cast to
   FQVTSdk_VariantEncode_QVTFP32 before calling. */
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTFP32(CKXSDK_SessionHandle *, float, void *);
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTFP64(CKXSDK_SessionHandle *, double, void *);
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTInt32(CKXSDK_SessionHandle *, int32_t, void *);
/* The 64-bit value goes in a plain void *, which the header allows to carry a 64-bit value. On x64
   a pointer holds exactly 64 bits, so nothing is lost; the UInt64 form below has the same shape. */
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTInt64(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTString(CKXSDK_SessionHandle *, const void *, void *);
/* Declared int32_t, though it encodes an unsigned value. A uint32_t above 2147483647 converts to a
   negative int32_t with the same bits on this platform's compilers. For example, 3000000000
   becomes -1294967296. */
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTUInt32(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTUInt64(CKXSDK_SessionHandle *, void *, void *);
/* The unique id goes in by value as an int32_t, not through a pointer like the 64-bit encoders. */
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTUniqueID(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VariantEncode_QVTUntranslatedString(CKXSDK_SessionHandle *, const void *, void *);
/* Version-control calls take their file lists and options as plain void *. Create-directories,
   set-access-rights and set-local-path take const void * inputs that the export only reads. */
QVTSDK_API int32_t QVTSdk_VersionControlAddFiles(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlCheckInFiles(CKXSDK_SessionHandle *, void *, void *);
/* A plain void * for the files, then two int32_t values, then a plain void * for the answer. */
QVTSDK_API int32_t QVTSdk_VersionControlCheckOutFiles(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlCreateDirectories(CKXSDK_SessionHandle *, const void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlDeleteFiles(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlDeleteVersions(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlEnumFiles(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlErrorToStr(CKXSDK_SessionHandle *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlFileExists(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlGetAccessRights(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlGetFileHistory(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlGetFileInfo(CKXSDK_SessionHandle *, void *, int32_t, void *);
/* The path is a UTF-16 const wchar_t *, and a null path counts as the empty text. The option is an
   int32_t passed by value. */
QVTSDK_API int32_t QVTSdk_VersionControlInit(CKXSDK_SessionHandle *, const wchar_t *, int32_t);
QVTSDK_API int32_t QVTSdk_VersionControlOperationPending(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlRegisterCallback(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlRenameFiles(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlRestoreDeletedFiles(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlRevertFiles(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlRollbackFile(CKXSDK_SessionHandle *, void *, void *);
/* Two read-only const void *, an int32_t, and a third const void *. Nothing here is written back
   to the host. */
QVTSDK_API int32_t QVTSdk_VersionControlSetAccessRights(CKXSDK_SessionHandle *, const void *, const void *, int32_t, const void *);
QVTSDK_API int32_t QVTSdk_VersionControlSetLocalPath(CKXSDK_SessionHandle *, const void *);
QVTSDK_API int32_t QVTSdk_VersionControlSyncFiles(CKXSDK_SessionHandle *, void *, int32_t, void *);
QVTSDK_API int32_t QVTSdk_VersionControlUnregisterCallback(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlUtilFileIDToPath(CKXSDK_SessionHandle *, void *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlUtilIsInitialized(CKXSDK_SessionHandle *, void *);
QVTSDK_API int32_t QVTSdk_VersionControlUtilPathToFileID(CKXSDK_SessionHandle *, void *, void *);

/* The pointer types, for GetProcAddress. */
typedef CKXSDK_SessionHandle *(*FQVTSdk_SessionOpen)(int32_t *error, const wchar_t *server, uint32_t port,
	const wchar_t *database, const wchar_t *resource, const wchar_t *password, uint32_t loginValue,
	const CKXSDK_CallbackRecord *callback, uint32_t sdkVersion, uint32_t debugMode, uint32_t poolSize,
	const wchar_t *sdkDirectory, const CKXSDK_ConnectionSettings *settings, wchar_t **certificateText);
/* Each pointer type repeats its export's parameter list exactly, in the same name order as the
   declarations above. A change to one must be made to the other, because a call through a
   mismatched type compiles and then passes arguments in the wrong registers. */
typedef int32_t (*FQVTSdk_SessionClose)(CKXSDK_SessionHandle *session);
/* Returns a handle rather than an int32_t, so a null result carries no reason. The host learns
   only that the handle given was null, virtual or closed. */
typedef CKXSDK_SessionHandle *(*FQVTSdk_SessionOpenVirtual)(CKXSDK_SessionHandle *session);
/* The only pointer type without a session handle. The text it frees can come from a failed open,
   which has no handle to pass. */
typedef int32_t (*FQVTSdk_MemoryFree)(void *memory);
/* From here on, each type is the export's name with F in front. The result of GetProcAddress is
   cast to the matching type before the call. */
typedef int32_t (*FQVTSdk_AuthenticationClientPluginRegister)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_AuthenticationClientPluginUnregister)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_AuthenticationClientProtocolEnded)(CKXSDK_SessionHandle *, void *, void *, void *, void *, void *, int32_t);
typedef int32_t (*FQVTSdk_AuthenticationIntegrationProtocolEnded)(CKXSDK_SessionHandle *, void *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_AuthenticationResolveCredentials)(CKXSDK_SessionHandle *, void *, void *, void *, void *);
typedef int32_t (*FQVTSdk_AuthenticationResolveCredentialsEnded)(CKXSDK_SessionHandle *, void *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_ChatHistoryGetHistory)(CKXSDK_SessionHandle *, void *, void *, void *, void *);
typedef int32_t (*FQVTSdk_CommunicationChannelEnum)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_CommunicationChannelRegister)(CKXSDK_SessionHandle *, void *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_CommunicationChannelSendPacket)(CKXSDK_SessionHandle *, void *, void *, void *);
typedef int32_t (*FQVTSdk_CommunicationChannelUnregister)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDate)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeDroplist)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeFloat)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeGeneralCondition)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeInteger)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeMultiSelectDroplist)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataDecode_QVTTaskFindCriteriaTypeText)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDate)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeDroplist)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeFloat)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeGeneralCondition)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeInteger)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeMultiSelectDroplist)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_CriteriaDataEncode_QVTTaskFindCriteriaTypeText)(CKXSDK_SessionHandle *, const void *, void *);
/* Seven parameters, the same as QVTSdk_DashboardChartCreate. The two int32_t values in fifth and
   sixth place must stay in place, or they shift into pointer slots. */
typedef int32_t (*FQVTSdk_DashboardChartCreate)(CKXSDK_SessionHandle *, int32_t, const void *, const void *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_DashboardChartEnum)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetComputationConfig)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetHistoricComputationConfigs)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetLastSampledHistoricComputationConfig)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetName)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetPageID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartGetPresentationConfig)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardChartSetComputationConfig)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardChartSetName)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardChartSetPresentationConfig)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardPageCreate)(CKXSDK_SessionHandle *, const void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_DashboardPageEnum)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetCreatedBy)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetLayout)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetName)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetSharedToWithEditingRights)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetSharedToWithViewingRights)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageGetTheme)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageIsPersonal)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardPageSetLayout)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardPageSetName)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardPageSetSharedToWithEditingRights)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardPageSetSharedToWithViewingRights)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardPageSetTheme)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_DashboardSubscribeToChart)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardSubscriptionGetLastResultSet)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DashboardSubscriptionGetLastResultSetAsString)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DashboardThemeEnum)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_DashboardUtilColumnCanBeUsedForDimension)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DashboardUtilGetFilterAutoName)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DashboardUtilGetMeasureAutoName)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DashboardUtilIsComputationConfigValidForResource)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardUtilIsDimensionValidForResource)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardUtilIsFilterValidForResource)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DashboardUtilIsMeasureValidForResource)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DataHistoryGetEntryData)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_DataHistoryGetHistory)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_DataHistorySetMaxCacheEntries)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_DebugCheckHeap)(CKXSDK_SessionHandle *);
typedef int32_t (*FQVTSdk_GlobalAddRightClickMenuItem)(CKXSDK_SessionHandle *, void *, void *, void *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalAddTasksCustomTaskStatusDialog)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalCancelCustomSettingsDialog)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalCancelCustomTaskStatusDialog)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalDisplayCustomSettingsDialog)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_GlobalDisplayCustomTaskStatusDialog)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_GlobalGetChatMessageLastID)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetCommentThumbnailDimensionInPixels)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetCustomSettingsIdentifierHash)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetDatabaseGUIDs)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetDocumentAttachmentLimit)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetEmailSettings)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetRegisteredCustomSettings)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetReport)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_GlobalGetReports)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_GlobalGetSDKInternalData)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetSDKInternalDataIdentifierHash)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalGetServerInternetName)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetStatisticsSettings)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalGetTimesheetConfig)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalRegisterCustomSettings)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalRegisterForCustomTaskStatusNotifications)(CKXSDK_SessionHandle *, void *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalRegisterForDynamicCustomSettingsNotifications)(CKXSDK_SessionHandle *, void *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalRegisterForRightClickNotifications)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_GlobalRequestDynamicCustomSettingsValues)(CKXSDK_SessionHandle *, void *, void *, void *);
/* Its int32_t by value matches the setter. The getter's type just above takes a plain void *
   instead. */
typedef int32_t (*FQVTSdk_GlobalSetCommentThumbnailDimensionInPixels)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_GlobalSetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, const void *, const void *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetDocumentAttachmentLimit)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetDynamicCustomSettingsValues)(CKXSDK_SessionHandle *, const void *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetEmailSettings)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetReports)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_GlobalSetSDKInternalData)(CKXSDK_SessionHandle *, const void *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetServerInternetName)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetStatisticsSettings)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_GlobalSetTimesheetConfig)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_GlobalUnregisterCustomSettings)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_GlobalWorkflowsRemoveDeleted)(CKXSDK_SessionHandle *);
typedef int32_t (*FQVTSdk_LocalizationCreateUntranslatedStringFromString)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_LocalizationCreateUntranslatedStringFromTranslationID)(CKXSDK_SessionHandle *, int32_t, const void *, void *);
typedef int32_t (*FQVTSdk_LocalizationGetDefaultLanguage)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_LocalizationGetLanguageName)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_LocalizationGetLanguages)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_LocalizationGetTranslationIDFromFullTranslationID)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_LocalizationTranslateString)(CKXSDK_SessionHandle *, const void *, const void *, void *);
typedef int32_t (*FQVTSdk_ObjectAddRef)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ObjectCompare)(CKXSDK_SessionHandle *, void *, void *, void *);
typedef int32_t (*FQVTSdk_ObjectFree)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_ObjectGetRef)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarGetCustomWorkingDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarGetCustomWorkingHours)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarGetHolidays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarGetWorkingDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarGetWorkingHours)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCalendarSetCustomWorkingDays)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectCalendarSetCustomWorkingHours)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectCalendarSetHolidays)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectCalendarSetWorkingDays)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectCalendarSetWorkingHours)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectChangeViewPreset)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectClone)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_ProjectCreate)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_ProjectCreateViewPreset)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCustomColumnsCreate)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCustomColumnsGet)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectCustomColumnsSet)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_ProjectDeleteViewPreset)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ProjectDisplayUserMessage)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectEnum)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ProjectEnumNonArchived)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ProjectEnumReportResources)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetAgilePriorityCustomColumn)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetBugReportResources)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetCalendarDayInfo)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectGetColumnMetaData)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectGetCompletionStyle)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetConvertedQAWorkflow)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetCustomColumn)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetCustomColumnAncestry)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_ProjectGetCustomStatisticsSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetDefaultActivatedColumns)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetDefaultActivatedNonHidableColumns)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetDefaultAvailableColumns)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetDefaultQAWorkflow)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetDetailedAccessRules)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetEmailSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetHistoryAutoSaveSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetKanbanWallSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetOldCustomColumn)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetProperties)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetReport)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetReports)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectGetSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetStatisticsSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetViewPresets)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetWallGroups)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetWallSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectGetWorkflowStatusStats)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectOpenBacklogProject)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectOpenQAProject)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectResourceAdd)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectResourceEnum)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectResourceGetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_ProjectResourceGetProperties)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectResourceGetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectResourceRemove)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ProjectResourceSetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, const void *, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectResourceSetProperties)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectResourceSetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectResourceUtilIsMember)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectSetAgilePriorityCustomColumn)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ProjectSetBugReportResources)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetColumnMetaData)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectSetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectSetCustomStatisticsSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetDefaultActivatedColumns)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetDefaultQAWorkflow)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ProjectSetDetailedAccessRules)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetEmailSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetHistoryAutoSaveSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetKanbanWallSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetProperties)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetReports)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ProjectSetSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetStatisticsSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetTimesheetLock)(CKXSDK_SessionHandle *, int32_t, const void *, int32_t);
typedef int32_t (*FQVTSdk_ProjectSetWallGroups)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectSetWallSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectUtilGetBacklog)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectUtilGetQA)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectUtilGetWorkflowProgression)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectUtilGetWorkflowStructure)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectUtilIsArchived)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectViewPresetApply)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowCreate)(CKXSDK_SessionHandle *, int32_t, const void *, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowDelete)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ProjectWorkflowEnum)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowEnumObject)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowEnumWorkflow)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowGetNewestVersion)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowGetObject)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowGetSettings)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowSetLatestVersion)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_ProjectWorkflowSetSettings)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_RegisterChangeCallback)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_ResourceChangeLockFlags)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
/* Keeps the const wchar_t * of QVTSdk_ResourceCreate, so a UTF-16 text can be passed without a
   cast. */
typedef int32_t (*FQVTSdk_ResourceCreate)(CKXSDK_SessionHandle *, const void *, const wchar_t *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_ResourceEnum)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ResourceGetChatOnlineStatus)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_ResourceGetDashboardPage)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetDoNotDisturb)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetEffectiveLanguage)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetGlobalSettings)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetImpersonate)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ResourceGetLastReadChatID)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ResourceGetLastUsedLanguage)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetLockFlags)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetLoggedIn)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ResourceGetNameFromResource)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetPreferredLanguage)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetProperties)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGetResourceFromName)(CKXSDK_SessionHandle *, const wchar_t *, void *);
typedef int32_t (*FQVTSdk_ResourceGetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ResourceGetTimesheetDay)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ResourceGroupCreate)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_ResourceGroupDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_ResourceGroupEnum)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_ResourceGroupGetNameFromResourceGroup)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGroupGetProperties)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGroupGetResources)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceGroupSetProperties)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ResourceGroupUtilResourceGroupExists)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceImpersonate)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceMakeGuestResourceAHomeResource)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_ResourceReplaceGuestResourceWithHomeResource)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ResourceSendChatMessage)(CKXSDK_SessionHandle *, int32_t, const void *, void *);
typedef int32_t (*FQVTSdk_ResourceSetChatOnlineStatus)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_ResourceSetCustomSettingsValue)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *, const void *);
typedef int32_t (*FQVTSdk_ResourceSetDoNotDisturb)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_ResourceSetGlobalSettings)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ResourceSetLastReadChatID)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ResourceSetLastUsedLanguage)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ResourceSetPreferredLanguage)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_ResourceSetProperties)(CKXSDK_SessionHandle *, int32_t, const void *, const wchar_t *);
typedef int32_t (*FQVTSdk_ResourceSetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_ResourceTimesheetPeriodDataDelete)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceUploadAvatar)(CKXSDK_SessionHandle *, int32_t, void *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_ResourceUtilExpandResources)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_SessionGetDisconnectReason)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_SessionGetInfo)(CKXSDK_SessionHandle *, void *);
/* Declared void * like the export, so a void ** argument converts implicitly here too. */
typedef int32_t (*FQVTSdk_SessionLock)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_SessionProcess)(CKXSDK_SessionHandle *);
/* Keeps the double of the export, which is what puts the timeout in XMM1 on x64. */
typedef int32_t (*FQVTSdk_SessionSetConnectionLostTimeout)(CKXSDK_SessionHandle *, double);
typedef int32_t (*FQVTSdk_SessionStop)(CKXSDK_SessionHandle *);
typedef int32_t (*FQVTSdk_TaskChangeDisposition)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskConnectionDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TaskConnectionGetConnectFrom)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskConnectionGetConnectTo)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskConnectionGetConnectionType)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskConnectionGetLeadLagTime)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskConnectionSetConnectionType)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskConnectionSetLeadLagTime)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskCreateComment)(CKXSDK_SessionHandle *, int32_t, const void *, void *);
typedef int32_t (*FQVTSdk_TaskCreateUnified)(CKXSDK_SessionHandle *, int32_t, const void *, void *);
typedef int32_t (*FQVTSdk_TaskDelete)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TaskDeleteComment)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskEnum)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumComments)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumConnections)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumCustomColumnData)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumIdealDaysHistoryDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumPointsHistoryDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumReferences)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskEnumWorkRemainingHistoryDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskFind)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetAgilePriorityCategory)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetArchived)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetAttachedDocuments)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetAttachmentPath)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetBacklogCategory)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetBacklogPriority)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetBudgetedWork)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetBugPriority)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetColor)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetComment)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetCommentSDKInternalData)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskGetCommentsOptions)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetCompleted)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetComplexityPoints)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetConfidence)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetContainer)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetCreatedFromWorkflowObject)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetCreatedPipelineTasks)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetCustomColumnData)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetDefaultWorkflow)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetDelegateTo)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetDescription)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetDetailedDescription)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetDuration)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetEpicFlag)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetEstimatedIdealDays)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetForceSubProject)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetFullyCreated)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetHyperlink)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetIdealDaysHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastAssignedInWorkflowStatus)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastAssignedInWorkflowStatuses)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastEnterWorkflowStatus)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastExitWorkflowStatus)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastResourceCommentReadTime)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastUpdatedBy)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLastUpdatedTime)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLinkedTo)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLinkedToMilestones)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLinkedToPipelineTask)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLinkedToSprint)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLockedBy)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetLockedType)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetMainReference)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetOriginallyCreatedBy)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetOriginallyCreatedOnTime)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetPercentComplete)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetPointsHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetProxy)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetResourceAllocation)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetRisk)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskGetSeverity)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetSprintAllocatedResources)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetSprintPriority)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetSprintResourceAllocation)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetSprintResourcesHaveFullRights)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetStartOffset)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetStatus)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetStepsToReproduce)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetTimeZones)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetTotalDuration)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetType)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetUserStoryFlag)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetVacationOptions)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetVisibleTo)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWallItemColor)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWallPositions)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWorkRemaining)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWorkRemainingHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWorkflow)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskGetWorkflowStatus)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskMoveProject)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskNotifyCommentPosted)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskPipelineGetTaskRef)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefClearNewlyCreated)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TaskRefConnect)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefConnectionsEnum)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefEnum)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetColumnText)(CKXSDK_SessionHandle *, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_TaskRefGetContainer)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetMilestoneSummary)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetNewlyCreated)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetPreviousID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetPreviousWorkPriorityID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskRefGetSummary)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetTask)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetTreeLevel)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefGetUIDHistory)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefSetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_TaskRefSetUIDHistory)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskRefUtilCanStartNow)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilEnumChildren)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilEnumPipelineProgression)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetNext)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetNextAtSameOrLowerLevel)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetNextSibling)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetParent)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetPrevAtSameOrLowerLevel)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetPrevSibling)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilGetSubProjectPath)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilHasChildren)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilIsCompleted)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilIsInFindContext)(CKXSDK_SessionHandle *, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilMoveInTree)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskRefUtilTraceTree)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TaskSetAgilePriorityCategory)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetArchived)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetAttachedDocuments)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetBacklogCategory)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetBacklogPriority)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetBudgetedWork)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetBugPriority)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetColor)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetComment)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetCommentSDKInternalData)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_TaskSetCommentsOptions)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetCompleted)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetComplexityPoints)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetConfidence)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetCreatedFromWorkflowObject)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetCreatedPipelineTasks)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetCustomColumnData)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *, int32_t);
typedef int32_t (*FQVTSdk_TaskSetDefaultWorkflow)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetDelegateTo)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetDescription)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetDetailedDescription)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetDuration)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetEpicFlag)(CKXSDK_SessionHandle *, int32_t, int32_t);
/* Keeps the double parameter of QVTSdk_TaskSetEstimatedIdealDays; an integer in that slot would
   arrive in the wrong register. */
typedef int32_t (*FQVTSdk_TaskSetEstimatedIdealDays)(CKXSDK_SessionHandle *, int32_t, double);
typedef int32_t (*FQVTSdk_TaskSetForceSubProject)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetFullyCreated)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TaskSetHyperlink)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetIdealDaysHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetLastResourceCommentReadTime)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetLastUpdatedBy)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetLastUpdatedTime)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetLinkedTo)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetLinkedToMilestones)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetLockedBy)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetOriginallyCreatedBy)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetPercentComplete)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetPointsHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetResourceAllocation)(CKXSDK_SessionHandle *, int32_t, const void *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetRisk)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetSDKInternalData)(CKXSDK_SessionHandle *, int32_t, const void *, const void *);
typedef int32_t (*FQVTSdk_TaskSetSeverity)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetSprintAllocatedResources)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetSprintPriority)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetSprintResourceAllocation)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetSprintResourcesHaveFullRights)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetStartOffset)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetStatus)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetStepsToReproduce)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetTimeZones)(CKXSDK_SessionHandle *, int32_t, const void *, int32_t);
typedef int32_t (*FQVTSdk_TaskSetUserStoryFlag)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetVacationOptions)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetVisibleTo)(CKXSDK_SessionHandle *, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetWallItemColor)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetWallPositions)(CKXSDK_SessionHandle *, int32_t, const void *);
/* Keeps the double parameter of QVTSdk_TaskSetWorkRemaining, for the same register reason as the
   ideal-days type above. */
typedef int32_t (*FQVTSdk_TaskSetWorkRemaining)(CKXSDK_SessionHandle *, int32_t, double);
typedef int32_t (*FQVTSdk_TaskSetWorkRemainingHistory)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TaskSetWorkflow)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskSetWorkflowStatus)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TaskUpdatePipelineWorkflowToNewestVersion)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_TaskUtilGetEffectiveLinkedToMilestones)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskUtilGetWorkflowProgression)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskUtilGetWorkflowProgressionFromTaskStatusChange)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskUtilOneTaskRefHasChildren)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskUtilSprintTaskRefEnum)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_TaskUtilUpdateAgilePriority)(CKXSDK_SessionHandle *, int32_t);
typedef int32_t (*FQVTSdk_TimesheetGetDateRange)(CKXSDK_SessionHandle *, int32_t, void *, void *, void *, void *);
typedef int32_t (*FQVTSdk_TimesheetRowDelete)(CKXSDK_SessionHandle *, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TimesheetRowSetActivityID)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TimesheetRowSetComment)(CKXSDK_SessionHandle *, int32_t, int32_t, const void *);
typedef int32_t (*FQVTSdk_TimesheetRowSetDurationTime)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TimesheetRowSetProjectID)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TimesheetRowSetStartedTime)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_TimesheetRowSetTaskID)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t);
typedef int32_t (*FQVTSdk_UnregisterChangeCallback)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilColumnToTaskField)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilConvertFindStringToReport)(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilConvertReportToFindString)(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilDecodeCustomChoiceValue)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_UtilDecodeCustomColumnDateTimeValue)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_UtilDecodeCustomColumnResourcesValue)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_UtilEncodeCustomColumnDateTimeValue)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_UtilEncodeCustomColumnResourcesValue)(CKXSDK_SessionHandle *, const void *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetColumnData)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetColumnDataItemFormatted)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetColumnDescription)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGetColumnHash)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGetColumnName)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetFindCriteriaDataTypeFromColumn)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGetFindCriteriaDataTypeFromData)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGetLastErrorDescription)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_UtilGetRealProjectIDFromProjectID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowContainerFlags)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowIDFromName)(CKXSDK_SessionHandle *, int32_t, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowName)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowObjectIDFromName)(CKXSDK_SessionHandle *, int32_t, int32_t, void *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowObjectName)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetWorkflowType)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilGetZentaroURL)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilGlobalReportExists)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsColumnReadOnly)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDBacklogProject)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDProject)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDQAProject)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDResource)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDTask)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDTaskRef)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilIsIDValid)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilPrepareFindContext)(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *, void *);
typedef int32_t (*FQVTSdk_UtilProjectReportExists)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilTaskCommentExists)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilTaskFieldToColumn)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilUpdateFindContext)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_UtilWorkflowExists)(CKXSDK_SessionHandle *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_UtilWorkflowObjectExists)(CKXSDK_SessionHandle *, int32_t, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_VariantDecode_ProjectBugReportResources)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTBinaryBuffer)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTChatMessage)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTCustomWorkingDays)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTCustomWorkingHours)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskCreated)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskMoved)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskProxyCreated)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskProxyDeleted)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskRenameCustomColumn)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTDataHistoryTaskRestoredFromHistory)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTFP32)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTFP64)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTHolidays)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTInt32)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTInt64)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectColumnMetaData)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectCustomColumnAncestry)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectCustomColumns)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectCustomColumnsColumn)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectDefaultColumns)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectViewPreset)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTProjectWorkflowSettings)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTStatisticsCustomStatisticsFrequency)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTStatisticsMultiFrequency)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTString)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskAttachedDocuments)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskCommentsOptions)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskDelegateTo)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskLinkedTo)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskLinkedToMilestones)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskResourceAllocation)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskSprintAllocatedResources)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskSprintResourceAllocation)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskTimeZones)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskVacationOptions)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTTaskVisibleTo)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTUInt32)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTUInt64)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTUniqueID)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTUntranslatedString)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTWorkingDays)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantDecode_QVTWorkingHours)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VariantEncode_EQVTTaskStatus)(CKXSDK_SessionHandle *, int32_t, void *);
/* Keeps float, not double: calling through this type passes a single-precision value. Calling
   through an unprototyped pointer would promote it to double. */
typedef int32_t (*FQVTSdk_VariantEncode_QVTFP32)(CKXSDK_SessionHandle *, float, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTFP64)(CKXSDK_SessionHandle *, double, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTInt32)(CKXSDK_SessionHandle *, int32_t, void *);
/* Keeps the plain void * of the export, so the 64-bit value is passed in a pointer-sized argument. */
typedef int32_t (*FQVTSdk_VariantEncode_QVTInt64)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTString)(CKXSDK_SessionHandle *, const void *, void *);
/* Keeps int32_t like the export, so an unsigned value is converted to int32_t at the call, as
   described for the export. */
typedef int32_t (*FQVTSdk_VariantEncode_QVTUInt32)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTUInt64)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTUniqueID)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_VariantEncode_QVTUntranslatedString)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VersionControlAddFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlCheckInFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlCheckOutFiles)(CKXSDK_SessionHandle *, void *, int32_t, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlCreateDirectories)(CKXSDK_SessionHandle *, const void *, void *);
typedef int32_t (*FQVTSdk_VersionControlDeleteFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlDeleteVersions)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlEnumFiles)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlErrorToStr)(CKXSDK_SessionHandle *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlFileExists)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlGetAccessRights)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlGetFileHistory)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlGetFileInfo)(CKXSDK_SessionHandle *, void *, int32_t, void *);
/* Keeps the const wchar_t * path and the int32_t option, so it matches the one version-control
   export with a text argument. */
typedef int32_t (*FQVTSdk_VersionControlInit)(CKXSDK_SessionHandle *, const wchar_t *, int32_t);
typedef int32_t (*FQVTSdk_VersionControlOperationPending)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_VersionControlRegisterCallback)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlRenameFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlRestoreDeletedFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlRevertFiles)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlRollbackFile)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlSetAccessRights)(CKXSDK_SessionHandle *, const void *, const void *, int32_t, const void *);
typedef int32_t (*FQVTSdk_VersionControlSetLocalPath)(CKXSDK_SessionHandle *, const void *);
typedef int32_t (*FQVTSdk_VersionControlSyncFiles)(CKXSDK_SessionHandle *, void *, int32_t, void *);
typedef int32_t (*FQVTSdk_VersionControlUnregisterCallback)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlUtilFileIDToPath)(CKXSDK_SessionHandle *, void *, void *);
typedef int32_t (*FQVTSdk_VersionControlUtilIsInitialized)(CKXSDK_SessionHandle *, void *);
typedef int32_t (*FQVTSdk_VersionControlUtilPathToFileID)(CKXSDK_SessionHandle *, void *, void *);

#ifdef __cplusplus
}
#endif

#endif /* QVTSDK_H_INCLUDED */
