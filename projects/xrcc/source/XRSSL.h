#pragma once
// TLS over an already connected, non-blocking Windows socket. Contexts are built from a settings record (PEM
// material, directories, the Windows certificate stores, verification options); connections run in small steps that
// never block. Certificate problems never end a handshake: they are recorded per connection and judged once the
// handshake completes, so a caller can show them and, where the options allow, let its user confirm the peer.
// A unit that also needs the system's certificate header includes it before this one: that header defines names
// (X509_NAME and others) that the library's headers undo only when they come second.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"

#include <openssl/types.h>

#include <cstdint>

class CXRSSL_Internal;

class CXRSSL
{
public:
	using CBytes = NDvk::NContainer::TCVector<std::uint8_t>;

	// Options of a settings record.
	static constexpr std::uint32_t mc_Option_ConfirmTrustErrors = 0x01; // a failure of trust errors only may be confirmed
	static constexpr std::uint32_t mc_Option_Pinned = 0x04;             // accept exactly the CA certificate
	static constexpr std::uint32_t mc_Option_TrustWindowsStores = 0x08; // clients without CA material: "ROOT" and "CA"
	static constexpr std::uint32_t mc_Option_CheckHostName = 0x10;      // verify the peer and match the host name against the leaf
	static constexpr std::uint32_t mc_Option_ConfirmOtherErrors = 0x20; // a failure of other errors may be confirmed

	// Error flags of a context (each makes every handshake fail with the code 5000 + its bit number).
	static constexpr std::uint32_t mc_ContextError_CADirectory = 0x02;
	static constexpr std::uint32_t mc_ContextError_Certificate = 0x04;
	static constexpr std::uint32_t mc_ContextError_PrivateKey = 0x08;
	static constexpr std::uint32_t mc_ContextError_KeyMismatch = 0x10;
	static constexpr std::uint32_t mc_ContextError_CRL = 0x20;
	static constexpr std::uint32_t mc_ContextError_CRLDirectory = 0x40;
	static constexpr std::uint32_t mc_ContextError_CACertificate = 0x80;

	// Connection-level codes.
	static constexpr std::int32_t mc_Error_HostNameMismatch = 5000;
	static constexpr std::int32_t mc_Error_CADirectory = 5001;
	static constexpr std::int32_t mc_Error_CACertificate = 5007;

	// Handshake step results.
	static constexpr std::uint32_t mc_Result_Success = 0;
	static constexpr std::uint32_t mc_Result_Failed = 1;
	static constexpr std::uint32_t mc_Result_InProgress = 2;

	// Connection states.
	static constexpr std::uint32_t mc_State_Working = 0;
	static constexpr std::uint32_t mc_State_ContextError = 1;
	static constexpr std::uint32_t mc_State_Confirmable = 2;
	static constexpr std::uint32_t mc_State_Failed = 3;
	static constexpr std::uint32_t mc_State_Closed = 4;
	static constexpr std::uint32_t mc_State_WriteFailed = 5;
	static constexpr std::uint32_t mc_State_ReadFailed = 6;

	/// What a context is built from. The defaults verify: Windows stores trusted and the host name checked.
	class CSettings
	{
	public:
		std::uint32_t m_Kind = 0;
		CBytes m_Certificate;   // own certificate, PEM
		CBytes m_PrivateKey;    // own private key, PEM; never logged
		CBytes m_CRL;           // one revocation list, PEM
		CBytes m_CACertificate; // one trusted (or pinned) certificate, PEM
		NDvk::NStr::CStr m_CADirectory;
		NDvk::NStr::CStr m_CRLDirectory;
		std::uint32_t m_Options = mc_Option_TrustWindowsStores | mc_Option_CheckHostName;
		std::uint32_t m_VerifyDepth = 9;
		NDvk::NContainer::TCVector<CBytes> m_AcceptedCertificates; // PEM as PEM_write_bio_X509 writes it
		std::uint32_t m_Protocol = 0;                               // 1: TLS 1.2 only; else negotiated

		CSettings() = default;
		CSettings(CSettings const &) = default;
		CSettings &operator=(CSettings const &) = default;
		/// Overwrites the private key's bytes before they are freed.
		~CSettings();
	};

	/// One certificate of the peer's chain and the verification errors found at its depth.
	class CCertificateEntry
	{
	public:
		NDvk::NStr::CStr m_PEM;
		NDvk::NContainer::TCMap<std::int32_t, mint> m_Errors; // verification error number -> count
	};

	/// What the checks of one connection found.
	class CErrorRecord
	{
	public:
		NDvk::NContainer::TCMap<std::int32_t, CCertificateEntry> m_Certificates; // depth (0 = leaf) -> certificate
		NDvk::NContainer::TCMap<std::int32_t, mint> m_Errors;                   // connection-level code -> count
		NDvk::NStr::CStr m_ErrorText;
		std::uint32_t m_bTrustError = 0;
		std::uint32_t m_bOtherError = 0;
		std::uint32_t m_bLibraryError = 0;

		/// Counts a verification error at a depth and sets the trust or the other flag.
		void f_AddVerifyError(std::int32_t _Depth, std::int32_t _Error);
		/// Counts a connection-level code; 5000 (and any code but trust errors) counts as an other error.
		void f_AddError(std::int32_t _Code);
		void f_SetCertificate(std::int32_t _Depth, NDvk::NStr::CStr const &_PEM);
		/// The leaf's PEM text; empty when none was stored.
		NDvk::NStr::CStr f_GetLeafPEM() const;
		/// The text of one error number (5000: the mismatch with the leaf's names; others: OpenSSL's text).
		NDvk::NStr::CStr f_GetErrorText(std::int32_t _Error) const;
		/// Same certificates and error counts, flags, codes and error text (the library flag is not compared).
		bool f_IsSameResult(CErrorRecord const &_Other) const;
		void f_Clear();

		static bool fs_IsTrustError(std::int32_t _Error) noexcept;
	};

	using FResult = NDvk::NFunction::TCFunction<void(std::uint32_t _Result, CErrorRecord const &_Record)>;
	using FConfirm = NDvk::NFunction::TCFunction<void(CErrorRecord const &_Record)>;

	/// An OpenSSL context with its configuration; immutable once built, shared by its connections.
	class CContext : public NDvk::NPtr::CSharedObject
	{
	public:
		CContext(CSettings const &_Settings, bool _bServer);
		~CContext();
		CContext(CContext const &) = delete;
		CContext &operator=(CContext const &) = delete;

		std::uint32_t f_GetOptions() const noexcept
		{
			return mp_Settings.m_Options;
		}
		CSettings const &f_GetSettings() const noexcept
		{
			return mp_Settings;
		}
		std::uint32_t f_GetErrorFlags() const noexcept
		{
			return mp_ErrorFlags;
		}
		bool f_IsServer() const noexcept
		{
			return mp_bServer;
		}
		SSL_CTX *f_GetSSLContext() const noexcept
		{
			return mp_pContext;
		}
		/// Adds the codes 5001-5007 of the error flags to the record.
		void f_ReportErrors(CErrorRecord &o_Record) const;

	private:
		void fp_LoadCADirectory(bool &o_bLoaded);
		void fp_LoadCRLDirectory();
		void fp_ImportWindowsStore(wchar_t const *_pStoreName);

		SSL_CTX *mp_pContext = nullptr;
		std::uint32_t mp_bServer = 0;
		std::uint32_t mp_ErrorFlags = 0;
		CSettings mp_Settings;
	};

	using CContextHolder = NDvk::NPtr::TCSharedPointer<CContext>;

	/// One TLS connection: the internals and what its checks found.
	class CConnection
	{
	public:
		CConnection();
		/// Frees the connection without sending a close-notify and drops its session from the context's cache.
		~CConnection();
		CConnection(CConnection const &) = delete;
		CConnection &operator=(CConnection const &) = delete;

		void f_SetHostName(NDvk::NStr::CStr const &_Host);
		/// Binds the connection to a connected socket handle; non-zero on success.
		int f_SetSocket(umint _hSocket);
		/// One handshake step; 1 when the handshake has succeeded and the peer was accepted. Calls the result
		/// callback on every step.
		int f_Handshake();
		/// Bytes written or read; 0 when nothing could be done now. o_bReadSocket is set when the call consumed data
		/// from the socket. Throws CExceptionNet on a socket failure under TLS.
		mint f_Send(void const *_pData, mint _Length, bool &o_bReadSocket);
		mint f_Receive(void *_pBuffer, mint _Size, bool &o_bReadSocket);
		/// State not 0: the connection is not to be used again.
		bool f_HasFailed() const noexcept;
		bool f_IsEstablished() const noexcept;
		bool f_IsInProgress() const noexcept;
		std::uint32_t f_GetState() const noexcept;
		bool f_HasTrustError() const noexcept
		{
			return m_Record.m_bTrustError != 0;
		}
		NDvk::NStr::CStr f_GetErrorText(std::int32_t _Error) const
		{
			return m_Record.f_GetErrorText(_Error);
		}
		/// A result the user confirmed: a later handshake whose record equals it is accepted.
		void f_SetAcceptedResult(CErrorRecord const &_Result);

		// The operations of the SDK library's secure channel.

		/// The 32-byte channel key read from the agreed session's master secret (fs_KeyFromSecret); 32 zero bytes
		/// without a session.
		void f_GetKeyFromSession(std::uint8_t (&o_Key)[32]) const;
		/// Would decrypt an enciphered packet body with the record layer's negotiated read cipher. The TLS library in
		/// use exposes no record-layer cipher, so this always throws CExceptionNet rather than pass bytes on
		/// undeciphered.
		[[noreturn]] int f_DecryptWithReadCipher(void const *_pInput, void *_pOutput, std::int32_t _Length);
		/// Non-zero once a handshake step failed inside the TLS library (an error queue entry, or a failure other
		/// than of the socket itself); never cleared.
		std::uint32_t f_WasRefused() const noexcept;
		/// Whether the connection reads from a socket already.
		bool f_HasSocket() const noexcept;

		/// The channel key of a master secret: the bytes taken as text up to the first zero byte, read as
		/// pairs of hexadecimal digits (blanks 8, 9, 10, 13 and 32 skipped around each character) into 32 zero
		/// bytes; a pair that is not two hexadecimal digits gives 0. Stops after 32 bytes or at the end of the text.
		static void fs_KeyFromSecret(std::uint8_t const *_pSecret, mint _Length, std::uint8_t (&o_Key)[32]);
		CXRSSL_Internal &f_GetInternal() const noexcept
		{
			return *m_pInternal;
		}

		/// Destroys the connection held by the slot and empties the slot.
		static void fs_Destroy(NDvk::NPtr::TCUniquePointer<CConnection> &o_Slot);

		NDvk::NPtr::TCUniquePointer<CXRSSL_Internal> m_pInternal;
		CErrorRecord m_Record;
	};

	/// Starts the library once per process (later calls cost one look at a flag).
	static void fs_EnsureInit();
	/// Releases the calling thread's OpenSSL state; threads that used TLS call it before they end.
	static void fs_ThreadCleanup();
	/// The index under which an SSL keeps its CConnection.
	static int fs_GetExDataIndex();
	/// Builds a context; bad material becomes error flags, never an exception.
	static CContextHolder fs_CreateContext(CSettings const &_Settings, bool _bServer);
	/// Destroys the slot's connection, if any, and stores a new one on the context.
	static void fs_CreateConnection(NDvk::NPtr::TCUniquePointer<CConnection> &o_Slot, CContextHolder const &_Context,
		FResult _fResult, FConfirm _fConfirm);
	/// The same on a new client context built from the settings.
	static void fs_CreateConnection(NDvk::NPtr::TCUniquePointer<CConnection> &o_Slot, CSettings const &_Settings,
		FResult _fResult, FConfirm _fConfirm);

	/// The verify callback of client contexts: records the chain and every problem, never refuses.
	static int fs_VerifyCallback(int _bPreverify, X509_STORE_CTX *_pStoreContext);
	/// The texts of all recorded problems, joined with ", " (each once).
	static NDvk::NStr::CStr fs_GetErrorListText(CErrorRecord const &_Record);

	/// Whether the host matches one of the names (exact, any letter case, or one leading wildcard label).
	static bool fsp_MatchHostName(NDvk::NStr::CStr const &_Host, NDvk::NContainer::TCVector<NDvk::NStr::CStr> const &_Names);
	static bool fsp_MatchHostName(NDvk::NStr::CStr const &_Host, X509 *_pCertificate);
	/// subjectAltName e-mail, DNS, URI and IP entries, then the commonName unless a DNS entry was among them;
	/// nothing for text that does not parse.
	static NDvk::NContainer::TCVector<NDvk::NStr::CStr> fsp_GetCertificateNames(NDvk::NStr::CStr const &_PEM);
	static NDvk::NContainer::TCVector<NDvk::NStr::CStr> fsp_GetCertificateNames(X509 *_pCertificate);
	/// The names joined with ", ", or "-" when there are none.
	static NDvk::NStr::CStr fsp_JoinCertificateNames(NDvk::NContainer::TCVector<NDvk::NStr::CStr> const &_Names);
	/// The PEM text PEM_write_bio_X509 writes; empty on failure.
	static NDvk::NStr::CStr fsp_CertificateToPEM(X509 *_pCertificate);
	/// The first certificate of a PEM text (the caller frees it), or null.
	static X509 *fsp_ParseCertificate(void const *_pData, mint _Length);
};
