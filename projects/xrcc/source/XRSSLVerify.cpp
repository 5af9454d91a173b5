// The judgement half of the wrapper: the verify callback records the peer's chain and every problem without ending
// the handshake; after it a policy accepts, refuses, or refuses in a way the user may confirm. Host names are matched
// against the leaf's subjectAltName entries and its commonName.
#include "projects/xrcc/source/XRSSLInternal.h"

#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <windows.h>

#include <cstring>

using namespace NDvk;

namespace
{
	// Host names compare without regard to ASCII letter case only: folding other bytes would change UTF-8 sequences.
	char fg_FoldAscii(char _Char)
	{
		// Only 'A' to 'Z' move, so 'Q' becomes 'q'. Bytes of UTF-8 sequences pass unchanged.
		return (_Char >= 'A' && _Char <= 'Z') ? char(_Char + 32) : _Char;
	}

	bool fg_EqualNoCase(char const *_pLeft, char const *_pRight)
	{
		for (; *_pLeft && *_pRight; ++_pLeft, ++_pRight)
		{
			if (fg_FoldAscii(*_pLeft) != fg_FoldAscii(*_pRight))
				return false;
		}
		// Equal only when both texts end together: "abc" against "abcd" stops on the NUL of the
		// first and returns false.
		return *_pLeft == *_pRight;
	}

	// An ASN.1 text as UTF-8; empty when it holds a NUL, which would let "good.example\0.evil" pass as its prefix.
	NStr::CStr fg_ASN1Text(ASN1_STRING const *_pString)
	{
		unsigned char *pText = nullptr;
		// ASN1_STRING_to_UTF8 allocates the text and returns a negative length on failure. Failure
		// gives an empty result, and the buffer is freed on every path.
		int Length = ASN1_STRING_to_UTF8(&pText, _pString);
		NStr::CStr Text;
		if (Length > 0 && pText && std::memchr(pText, 0, size_t(Length)) == nullptr)
			Text.f_AddStr(reinterpret_cast<char const *>(pText), Length);
		OPENSSL_free(pText);
		return Text;
	}

	// RFC 5952 text of an IPv6 address: lower-case groups without leading zeros, the longest run of two or more zero
	// groups written as "::".
	NStr::CStr fg_IPv6Text(unsigned char const *_pBytes)
	{
		std::uint32_t Groups[8];
		for (int i = 0; i < 8; ++i)
			Groups[i] = (std::uint32_t(_pBytes[2 * i]) << 8) | _pBytes[2 * i + 1];
		int BestStart = -1;
		int BestLength = 0;
		for (int i = 0; i < 8;)
		{
			if (Groups[i] != 0)
			{
				++i;
				continue;
			}
			int Start = i;
			while (i < 8 && Groups[i] == 0)
				++i;
			// Strict greater-than keeps the first of equal runs. Example: 2001:db8:0:0:1:0:0:1 has
			// two runs of length 2; the one at group 2 wins, giving 2001:db8::1:0:0:1.
			if (i - Start > BestLength)
			{
				BestStart = Start;
				BestLength = i - Start;
			}
		}
		// A lone zero group is written as a group of its own, not as "::".
		if (BestLength < 2)
			BestStart = -1;
		NStr::CStr Text;
		for (int i = 0; i < 8; ++i)
		{
			if (i == BestStart)
			{
				Text += "::";
				i += BestLength - 1;
				continue;
			}
			// A colon goes before every group except the first and the one right after "::", which
			// already ends in a colon.
			if (i > 0 && i != BestStart + BestLength)
				Text += ":";
			Text += NStr::fg_Format("{nfh}", Groups[i]);
		}
		return Text;
	}
}

// These five codes count as trust errors; every other verify code is another error.
// fp_EvaluateHandshake's confirm options act on this split.
bool CXRSSL::CErrorRecord::fs_IsTrustError(std::int32_t _Error) noexcept
{
	return _Error == X509_V_ERR_UNABLE_TO_GET_CRL || _Error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
		|| _Error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || _Error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
		|| _Error == X509_V_ERR_CERT_UNTRUSTED;
}

void CXRSSL::CErrorRecord::f_AddVerifyError(std::int32_t _Depth, std::int32_t _Error)
{
	// Counts per depth and per code, so a code reported twice at one depth counts 2.
	// f_IsSameResult compares these counts.
	++m_Certificates[_Depth].m_Errors[_Error];
	if (fs_IsTrustError(_Error))
		m_bTrustError = 1;
	else
		m_bOtherError = 1;
}

void CXRSSL::CErrorRecord::f_AddError(std::int32_t _Code)
{
	++m_Errors[_Code];
	// Among the extra codes only the host name mismatch marks another error; the context error
	// codes from f_ReportErrors set neither flag.
	if (_Code == mc_Error_HostNameMismatch)
		m_bOtherError = 1;
}

void CXRSSL::CErrorRecord::f_SetCertificate(std::int32_t _Depth, NStr::CStr const &_PEM)
{
	m_Certificates[_Depth].m_PEM = _PEM;
}

NStr::CStr CXRSSL::CErrorRecord::f_GetLeafPEM() const
{
	// Depth 0 is the leaf. The result is empty when no chain was recorded.
	CCertificateEntry const *pLeaf = m_Certificates.f_FindEqual(std::int32_t(0));
	return pLeaf ? pLeaf->m_PEM : NStr::CStr();
}

NStr::CStr CXRSSL::CErrorRecord::f_GetErrorText(std::int32_t _Error) const
{
	if (_Error == mc_Error_HostNameMismatch)
		return NStr::fg_Format("Hostname mismatch (valid hostnames in certificate: {})", fsp_JoinCertificateNames(fsp_GetCertificateNames(f_GetLeafPEM())));
	return NStr::CStr(X509_verify_cert_error_string(_Error));
}

bool CXRSSL::CErrorRecord::f_IsSameResult(CErrorRecord const &_Other) const
{
	// Walks both sorted maps in step: equal only with the same keys and counts in the same order
	// and the same size.
	auto fSameCounts = [](NContainer::TCMap<std::int32_t, mint> const &_Left, NContainer::TCMap<std::int32_t, mint> const &_Right)
	{
		auto iRight = _Right.f_GetTree().begin();
		for (auto &Left : _Left.f_GetTree())
		{
			if (!(iRight != nullptr) || Left.f_GetKey() != (*iRight).f_GetKey() || Left.f_GetValue() != (*iRight).f_GetValue())
				return false;
			++iRight;
		}
		return !(iRight != nullptr);
	};
	auto iRight = _Other.m_Certificates.f_GetTree().begin();
	for (auto &Left : m_Certificates.f_GetTree())
	{
		if (!(iRight != nullptr))
			return false;
		auto &Right = *iRight;
		if (Left.f_GetKey() != Right.f_GetKey() || !(Left.f_GetValue().m_PEM == Right.f_GetValue().m_PEM)
			|| !fSameCounts(Left.f_GetValue().m_Errors, Right.f_GetValue().m_Errors))
			return false;
		++iRight;
	}
	if (iRight != nullptr)
		return false;
	// m_bLibraryError takes no part in the comparison; chains, error counts, both flags, extra
	// codes and text must all match.
	return m_bTrustError == _Other.m_bTrustError && m_bOtherError == _Other.m_bOtherError && fSameCounts(m_Errors, _Other.m_Errors)
		&& m_ErrorText == _Other.m_ErrorText;
}

void CXRSSL::CErrorRecord::f_Clear()
{
	m_Certificates.f_DeleteAll();
	m_Errors.f_DeleteAll();
	m_ErrorText.f_Clear();
	m_bTrustError = 0;
	m_bOtherError = 0;
	m_bLibraryError = 0;
}

// Gives empty text on any failure. The same encoding is used for the record and for the pinned
// comparison, so both compare alike.
NStr::CStr CXRSSL::fsp_CertificateToPEM(X509 *_pCertificate)
{
	NStr::CStr Text;
	BIO *pBIO = BIO_new(BIO_s_mem());
	if (!pBIO)
		return Text;
	if (PEM_write_bio_X509(pBIO, _pCertificate) == 1)
	{
		char *pData = nullptr;
		long Length = BIO_get_mem_data(pBIO, &pData);
		if (Length > 0 && pData)
			Text.f_AddStr(pData, Length);
	}
	BIO_free(pBIO);
	return Text;
}

// Called for each certificate and each error during verification. Returning 1 keeps the handshake
// going so the policy runs later; returning 0 ends it.
int CXRSSL::fs_VerifyCallback(int _bPreverify, X509_STORE_CTX *_pStoreContext)
{
	std::int32_t Error = X509_STORE_CTX_get_error(_pStoreContext);
	std::int32_t Depth = X509_STORE_CTX_get_error_depth(_pStoreContext);
	SSL *pSSL = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(_pStoreContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
	// Without the SSL or an owner set by f_Handshake there is nowhere to record, so the handshake
	// is ended.
	if (!pSSL)
		return 0;
	auto *pConnection = static_cast<CConnection *>(SSL_get_ex_data(pSSL, fs_GetExDataIndex()));
	if (!pConnection)
		return 0;
	CXRSSL_Internal &Internal = pConnection->f_GetInternal();
	// Once a connection is established, a later verification takes the library's own verdict.
	if (Internal.m_bEstablished)
		return _bPreverify;
	// This one error ends the handshake at once instead of being recorded.
	if (!_bPreverify && Error == X509_V_ERR_SUBJECT_ISSUER_MISMATCH)
		return 0;

	CErrorRecord &Record = pConnection->m_Record;
	// The chain is recorded once, on the first call, with each certificate's chain position as its
	// depth. The host name is checked on the leaf only when the option asks for it.
	if (Record.m_Certificates.f_IsEmpty())
	{
		STACK_OF(X509) *pChain = X509_STORE_CTX_get0_chain(_pStoreContext);
		for (int i = pChain ? sk_X509_num(pChain) - 1 : -1; i >= 0; --i)
		{
			X509 *pCertificate = sk_X509_value(pChain, i);
			Record.f_SetCertificate(i, fsp_CertificateToPEM(pCertificate));
			if (i == 0 && (Internal.m_Context->f_GetOptions() & mc_Option_CheckHostName) && !fsp_MatchHostName(Internal.m_HostName, pCertificate))
				Record.f_AddError(mc_Error_HostNameMismatch);
		}
	}
	if (_bPreverify)
		return 1;
	// Recorded at the depth the library reports; returning 1 lets the handshake finish despite the
	// error.
	Record.f_AddVerifyError(Depth, Error);
	return 1;
}

void CXRSSL_Internal::fp_EvaluateHandshake(int _Return, std::uint32_t &o_Result)
{
	CXRSSL::CErrorRecord &Record = m_pOwner->m_Record;
	CXRSSL::CSettings const &Settings = m_Context->f_GetSettings();
	std::uint32_t Options = Settings.m_Options;

	// A return of 1 means the handshake completed, which the verify callback allows whatever it
	// found. Acceptance is decided only here.
	if (_Return == 1)
	{
		bool bAccepted = false;
		bool bConfirmable = false;
		// Pinned: trust errors are ignored, but any other error refuses. The leaf must equal the
		// configured CA certificate after both pass through the same PEM encoding, so formatting
		// differences in the settings blob do not matter.
		if (Options & CXRSSL::mc_Option_Pinned)
		{
			if (!Record.m_bOtherError)
			{
				NStr::CStr Pinned;
				if (X509 *pPinned = CXRSSL::fsp_ParseCertificate(Settings.m_CACertificate.f_GetArray(), Settings.m_CACertificate.f_GetLen()))
				{
					Pinned = CXRSSL::fsp_CertificateToPEM(pPinned);
					X509_free(pPinned);
				}
				NStr::CStr Leaf = Record.f_GetLeafPEM();
				bAccepted = !Pinned.f_IsEmpty() && Leaf == Pinned;
			}
		}
		else if (m_bHasAcceptedResult)
			bAccepted = Record.f_IsSameResult(m_AcceptedResult);
		else
		{
			// With no accepted result and no pin, a clean record is accepted. With only trust
			// errors, the leaf PEM text is compared byte for byte with each accepted certificate.
			if (!Record.m_bOtherError && !Record.m_bTrustError)
				bAccepted = true;
			else if (!Record.m_bOtherError && Record.m_bTrustError)
			{
				NStr::CStr Leaf = Record.f_GetLeafPEM();
				for (CXRSSL::CBytes const &Accepted : Settings.m_AcceptedCertificates)
				{
					if (!Leaf.f_IsEmpty() && mint(Accepted.f_GetLen()) == Leaf.f_GetLen()
						&& std::memcmp(Accepted.f_GetArray(), Leaf.f_GetStr(), umint(Leaf.f_GetLen())) == 0)
					{
						bAccepted = true;
						break;
					}
				}
			}
			if (!bAccepted)
			{
				bool bTrust = Options & CXRSSL::mc_Option_ConfirmTrustErrors;
				bool bOther = Options & CXRSSL::mc_Option_ConfirmOtherErrors;
				// With both options any failure is confirmable. With one option only a record
				// holding just that kind qualifies. Example: trust and other errors under
				// ConfirmTrustErrors alone are not confirmable.
				if (bTrust && bOther)
					bConfirmable = true;
				else if (bTrust)
					bConfirmable = Record.m_bTrustError && !Record.m_bOtherError;
				else if (bOther)
					bConfirmable = !Record.m_bTrustError && Record.m_bOtherError;
			}
		}

		if (bAccepted)
		{
			o_Result = CXRSSL::mc_Result_Success;
			m_bEstablished = 1;
			return;
		}
		o_Result = CXRSSL::mc_Result_Failed;
		m_State = CXRSSL::mc_State_Failed;
		if (bConfirmable)
		{
			// The confirm callback runs inside this step, before f_Handshake calls the result
			// callback.
			m_State = CXRSSL::mc_State_Confirmable;
			if (!m_fConfirm.f_IsEmpty())
				m_fConfirm(Record);
		}
		return;
	}

	NStr::CStr Text;
	bool bFailed = false;
	// The queue holds only this step's errors, since f_Handshake cleared it first. Every entry is
	// drained into the text, one per line.
	unsigned long FirstError = ERR_peek_error();
	bool bClosedByPeer = FirstError != 0 && ERR_GET_LIB(FirstError) == ERR_LIB_SSL && ERR_GET_REASON(FirstError) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
	if (FirstError != 0)
	{
		while (unsigned long Code = ERR_get_error())
		{
			char Buffer[256];
			ERR_error_string_n(Code, Buffer, sizeof(Buffer));
			Text += "\n";
			Text += Buffer;
		}
		bFailed = true;
		Record.m_bLibraryError = 1;
		// A peer that closed the connection is a failure of the socket, not a refusal (the library reports it in
		// its error queue).
		if (!bClosedByPeer)
			m_bRefused = 1;
	}
	else
	{
		// With an empty queue, WANT_READ and WANT_WRITE leave the result in progress. SYSCALL
		// fails without marking a refusal.
		switch (SSL_get_error(m_pSSL, _Return))
		{
		case SSL_ERROR_SYSCALL:
			Text = NSys::fg_GetWindowsErrorText(0);
			bFailed = true;
			break;
		case SSL_ERROR_WANT_READ:
		case SSL_ERROR_WANT_WRITE:
			break;
		default:
			{
				char Buffer[256];
				ERR_error_string_n(ERR_get_error(), Buffer, sizeof(Buffer));
				Text = Buffer;
				bFailed = true;
				Record.m_bLibraryError = 1;
				m_bRefused = 1;
			}
			break;
		}
	}
	if (bFailed)
	{
		Record.m_ErrorText = Text;
		m_State = CXRSSL::mc_State_Failed;
		o_Result = CXRSSL::mc_Result_Failed;
	}
}

bool CXRSSL::fsp_MatchHostName(NStr::CStr const &_Host, NContainer::TCVector<NStr::CStr> const &_Names)
{
	// An empty host matches nothing, so a check without a host name always fails.
	if (_Host.f_IsEmpty())
		return false;
	char const *pHost = _Host.f_GetStr();
	for (NStr::CStr const &Name : _Names)
	{
		char const *pName = Name.f_GetStr();
		if (fg_EqualNoCase(pHost, pName))
			return true;
		if (pName[0] != '*' || pName[1] != '.')
			continue;
		// One wildcard label: at least two labels must follow it.
		char const *pFirstDot = std::strchr(pName, '.');
		char const *pLastDot = std::strrchr(pName, '.');
		if (pFirstDot == pLastDot)
			continue;
		char const *pHostDot = std::strchr(pHost, '.');
		if (!pHostDot || pHostDot[1] == 0)
			continue;
		// The wildcard stands for exactly the host's first label; the rest must match
		// case-insensitively.
		if (fg_EqualNoCase(pName + 2, pHostDot + 1))
			return true;
	}
	return false;
}

bool CXRSSL::fsp_MatchHostName(NStr::CStr const &_Host, X509 *_pCertificate)
{
	return fsp_MatchHostName(_Host, fsp_GetCertificateNames(_pCertificate));
}

NContainer::TCVector<NStr::CStr> CXRSSL::fsp_GetCertificateNames(NStr::CStr const &_PEM)
{
	X509 *pCertificate = fsp_ParseCertificate(_PEM.f_GetStr(), _PEM.f_GetLen());
	if (!pCertificate)
		return {};
	NContainer::TCVector<NStr::CStr> Names = fsp_GetCertificateNames(pCertificate);
	X509_free(pCertificate);
	return Names;
}

NContainer::TCVector<NStr::CStr> CXRSSL::fsp_GetCertificateNames(X509 *_pCertificate)
{
	NContainer::TCVector<NStr::CStr> Names;
	bool bDNSName = false;
	int Index = -1;
	for (;;)
	{
		// Index carries the position between calls, so each subjectAltName extension is read in
		// turn until none is left.
		auto *pNames = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(_pCertificate, NID_subject_alt_name, nullptr, &Index));
		if (!pNames)
			break;
		for (int i = 0; i < sk_GENERAL_NAME_num(pNames); ++i)
		{
			GENERAL_NAME *pName = sk_GENERAL_NAME_value(pNames, i);
			NStr::CStr Text;
			switch (pName->type)
			{
			case GEN_DNS:
				bDNSName = true;
				Text = fg_ASN1Text(pName->d.ia5);
				break;
			case GEN_EMAIL:
			case GEN_URI:
				Text = fg_ASN1Text(pName->d.ia5);
				break;
			case GEN_IPADD:
				{
					// Four bytes are written as dotted IPv4 and sixteen as IPv6 text. Any other
					// length adds no name.
					unsigned char const *pBytes = ASN1_STRING_get0_data(pName->d.iPAddress);
					int Length = ASN1_STRING_length(pName->d.iPAddress);
					if (Length == 4)
						Text = NStr::fg_Format("{}.{}.{}.{}", std::uint32_t(pBytes[0]), std::uint32_t(pBytes[1]), std::uint32_t(pBytes[2]), std::uint32_t(pBytes[3]));
					else if (Length == 16)
						Text = fg_IPv6Text(pBytes);
				}
				break;
			default:
				break;
			}
			if (!Text.f_IsEmpty())
				Names.f_Insert(Text);
		}
		GENERAL_NAMES_free(pNames);
	}

	// The commonName names the host only in a certificate without DNS names: with them it is free text that a CA
	// need not have checked.
	if (bDNSName)
		return Names;
	X509_NAME *pSubject = X509_get_subject_name(_pCertificate);
	// Only the first commonName entry is used.
	int Position = pSubject ? X509_NAME_get_index_by_NID(pSubject, NID_commonName, -1) : -1;
	if (Position >= 0)
	{
		NStr::CStr CommonName = fg_ASN1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(pSubject, Position)));
		if (!CommonName.f_IsEmpty())
			Names.f_Insert(CommonName);
	}
	return Names;
}

NStr::CStr CXRSSL::fsp_JoinCertificateNames(NContainer::TCVector<NStr::CStr> const &_Names)
{
	if (_Names.f_IsEmpty())
		return NStr::CStr("-");
	NStr::CStr Text;
	for (NStr::CStr const &Name : _Names)
	{
		if (!Text.f_IsEmpty())
			Text += ", ";
		Text += Name;
	}
	return Text;
}

// Texts are deduplicated by their wording. Order: per-certificate errors by depth, then the extra
// codes, then the library text.
NStr::CStr CXRSSL::fs_GetErrorListText(CErrorRecord const &_Record)
{
	NContainer::TCVector<NStr::CStr> Texts;
	auto fAdd = [&](NStr::CStr const &_Text)
	{
		for (NStr::CStr const &Text : Texts)
		{
			if (Text == _Text)
				return;
		}
		Texts.f_Insert(_Text);
	};
	for (auto &Certificate : _Record.m_Certificates.f_GetTree())
	{
		for (auto &Error : Certificate.f_GetValue().m_Errors.f_GetTree())
			fAdd(_Record.f_GetErrorText(Error.f_GetKey()));
	}
	for (auto &Error : _Record.m_Errors.f_GetTree())
		fAdd(_Record.f_GetErrorText(Error.f_GetKey()));
	if (!_Record.m_ErrorText.f_IsEmpty())
		fAdd(_Record.m_ErrorText);

	NStr::CStr Text;
	for (NStr::CStr const &Part : Texts)
	{
		if (!Text.f_IsEmpty())
			Text += ", ";
		Text += Part;
	}
	return Text;
}
