// The stages of the connection: version negotiation with the secure channel, the manifest, file requests and the
// database selection.
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/FileValidName.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/StrStream.h"
#include "projects/kexora/client/shared/source/SyncFileHashes.h"

#include <cstring>
#include <limits>

using namespace NDvk;
using NXRCC::CXRSecureSocket;
using namespace NKXC_Protocol;

namespace
{
	// Security options of a version answer that does not carry them.
	constexpr std::uint32_t gc_DefaultSecurityOptions = 3;
	// Path, size, digest and flags: the least one manifest item takes.
	constexpr mint gc_MinItemLength = 4 + 8 + 16 + 4;

	// Used to bound a count or length read from a packet against the bytes that really remain,
	// before anything is sized from it.
	mint fg_BytesLeft(NStream::CBinaryStreamDefault &_Stream)
	{
		return _Stream.f_GetLength() - _Stream.f_GetPosition();
	}

	// Strings on the wire use CStr's own stream form, the same one fg_WriteString produces, so
	// both ends read and write names alike.
	NStr::CStr fg_ReadString(NStream::CBinaryStreamDefault &_Stream)
	{
		NStr::CStr Text;
		Text.f_Consume(_Stream);
		return Text;
	}

	void fg_WriteString(NStream::CBinaryStreamDefault &_Stream, NStr::CStr const &_Text)
	{
		_Text.f_Feed(_Stream);
	}

	// A field the packet does not hold ends the stage as a malformed packet.
	[[noreturn]] void fg_ThrowMalformed(char const *_pWhat)
	{
		// The exception leaves the handler; the packet channel's read loop catches such exceptions
		// and answers mc_Answer_Malformed, so a short packet never reads beyond its bytes.
		DvkThrow(NException::CException, NStr::fg_Format("Malformed packet: {}", _pWhat));
	}

	// "CONOUT$", the longest name that opens a device.
	constexpr mint gc_MaxDeviceNameLength = 7;
	// The longest name of one folder entry, in UTF-16 units.
	constexpr mint gc_MaxNameUnits = 255;

	std::uint32_t fg_AsciiUpper(std::uint32_t _CodePoint)
	{
		// Only the ASCII letters are folded, so 'c' becomes 'C' while a code point such as 0xE9
		// stays as it is; device names are matched after this folding.
		return _CodePoint >= 'a' && _CodePoint <= 'z' ? _CodePoint - 32 : _CodePoint;
	}

	// The controls (Unicode's Cc) and the characters Windows forbids in a name; "/" separates and "\" became "/".
	bool fg_IsRefusedInName(std::uint32_t _CodePoint)
	{
		// Covers 0x00 to 0x1F, DEL and the C1 range 0x80 to 0x9F, so a control character anywhere
		// in the path refuses it.
		if (_CodePoint < 0x20 || (_CodePoint >= 0x7F && _CodePoint <= 0x9F))
			return true;
		switch (_CodePoint)
		{
		case '<': case '>': case ':': case '"': case '|': case '?': case '*':
			return true;
		default:
			return false;
		}
	}

	// The digits after COM and LPT that make a device: 1 to 9 and the superscripts one to three.
	bool fg_IsDeviceDigit(std::uint32_t _CodePoint)
	{
		// 0xB9, 0xB2 and 0xB3 are the superscript digits one, two and three; "COM" followed by
		// 0xB2 counts as a device like "COM2".
		return (_CodePoint >= '1' && _CodePoint <= '9') || _CodePoint == 0xB9 || _CodePoint == 0xB2 || _CodePoint == 0xB3;
	}

	// The whole name must match: for "CONX" (length 4) against "CON" the loop stops at 3, and 3 !=
	// 4 gives false; a name shorter than the device fails because the device has characters left.
	bool fg_IsNamed(std::uint32_t const *_pName, mint _Length, char const *_pDevice)
	{
		mint i = 0;
		for (; i < _Length && _pDevice[i]; ++i)
		{
			if (_pName[i] != std::uint32_t(_pDevice[i]))
				return false;
		}
		return i == _Length && !_pDevice[i];
	}

	// Longer than a name Windows keeps in a folder (counted in UTF-16 units): the sync would fail only after it had made
	// the folders before it.
	bool fg_IsTooLongName(char const *_pSegment, mint _Length)
	{
		// A unit takes at least one byte.
		if (_Length <= gc_MaxNameUnits)
			return false;
		mint nUnits = 0;
		NStr::CUTF8Iterator Iterator(_pSegment, _Length);
		for (std::uint32_t CodePoint = Iterator.f_GetCurrent(); CodePoint; CodePoint = Iterator.f_Next())
			nUnits += CodePoint >= 0x10000 ? 2 : 1;
		return nUnits > gc_MaxNameUnits;
	}

	// Windows opens a device for these names in any folder, whatever follows them after a dot. The name is decoded as
	// the system call decodes it, so a stray byte counts as the character it turns into.
	bool fg_IsDeviceName(char const *_pSegment, mint _Length)
	{
		// Only the first gc_MaxDeviceNameLength characters are stored, but nName keeps counting,
		// so a longer name is recognised and rejected by the check after the loop before Name is
		// read.
		std::uint32_t Name[gc_MaxDeviceNameLength];
		mint nName = 0;
		// Windows also drops the blanks before such an extension.
		mint nWithoutBlanks = 0;
		NStr::CUTF8Iterator Iterator(_pSegment, _Length);
		// Reading stops at the first dot, so "nul.txt" and "NUL.anything" are judged by "NUL"
		// alone.
		for (std::uint32_t CodePoint = Iterator.f_GetCurrent(); CodePoint && CodePoint != '.'; CodePoint = Iterator.f_Next())
		{
			if (nName < gc_MaxDeviceNameLength)
				Name[nName] = fg_AsciiUpper(CodePoint);
			++nName;
			// Blanks at the end are dropped by keeping the length up to the last non-blank: "nul
			// .txt" stores N,U,L and a blank, nName is 4 and nWithoutBlanks is 3, which matches
			// "NUL".
			if (CodePoint != ' ')
				nWithoutBlanks = nName;
		}
		// Longer than any device name, so Name may hold only part of it and no comparison is made.
		if (nWithoutBlanks > gc_MaxDeviceNameLength)
			return false;
		for (char const *pDevice : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
		{
			if (fg_IsNamed(Name, nWithoutBlanks, pDevice))
				return true;
		}
		// For "com1", nWithoutBlanks is 4, the first three stored characters match "COM", and
		// Name[3] is '1', so it is a device; "COM0" or "COM10" are not.
		return nWithoutBlanks == 4 && (fg_IsNamed(Name, 3, "COM") || fg_IsNamed(Name, 3, "LPT")) && fg_IsDeviceDigit(Name[3]);
	}

	// Manifest paths name files below the cache directory; anything that could reach elsewhere, open a device or name
	// another file than it spells (Windows drops a trailing dot or blank, and a zero ends the name at the system call)
	// is refused.
	bool fg_IsSafeRelativePath(NStr::CStr const &_Path)
	{
		char const *pPath = _Path.f_GetStr();
		mint Length = _Path.f_GetLen();
		// A zero byte is searched over the whole CStr length, since a zero inside the string would
		// end the name at the system call while the rest of the checks see the full length.
		if (Length == 0 || pPath[0] == '/' || std::memchr(pPath, 0, size_t(Length)))
			return false;
		// Every code point of the whole path is checked here once; the segment loop below only
		// deals with separators, trailing characters, devices and length.
		for (NStr::CUTF8Iterator Iterator(pPath, Length); Iterator.f_GetCurrent(); Iterator.f_Next())
		{
			if (fg_IsRefusedInName(Iterator.f_GetCurrent()))
				return false;
		}
		mint SegmentStart = 0;
		// Running i up to Length itself treats the end of the path as one more separator, so the
		// last segment is checked like the others.
		for (mint i = 0; i <= Length; ++i)
		{
			if (i < Length && pPath[i] != '/')
				continue;
			mint SegmentLength = i - SegmentStart;
			// An empty segment comes from "a//b" or a trailing "/", and is refused.
			if (SegmentLength == 0)
				return false;
			char Last = pPath[i - 1];
			// A segment ending in '.' also covers "." and "..": for "a/../b" the segment ".." ends
			// in a dot and the whole path is refused, so no path can climb out of the cache
			// directory.
			if (Last == '.' || Last == ' ' || fg_IsDeviceName(pPath + SegmentStart, SegmentLength)
				|| fg_IsTooLongName(pPath + SegmentStart, SegmentLength))
				return false;
			SegmentStart = i + 1;
		}
		return true;
	}

	// A refused path for the log: its controls as "\xNN", so that the line shows what the server sent.
	NStr::CStr fg_PrintablePath(NStr::CStr const &_Path)
	{
		NStr::CStr Printable;
		char const *pPath = _Path.f_GetStr();
		for (mint i = 0; i < _Path.f_GetLen(); ++i)
		{
			std::uint8_t Byte = std::uint8_t(pPath[i]);
			// Each control byte is written as "\x" and two hex digits, so a line break sent by the
			// server shows as one escape in one log line; other bytes are copied unchanged.
			if (Byte < 0x20 || Byte == 0x7F)
				Printable += NStr::fg_Format("\\x{nfh,sf0,sj2}", Byte);
			else
				Printable.f_AddStr(pPath + i, 1);
		}
		return Printable;
	}

	// A handler's end of its stage: hands the stage's completion back with the outs set.
	std::uint32_t fg_EndStage(CKXC_ServerConnection::FCompletion &_fStage, CKXC_ServerConnection::FCompletion &o_Completion, std::uint32_t &o_Result,
		std::uint32_t &o_Status, std::uint32_t _Result, std::uint32_t _Status, std::uint32_t _Return)
	{
		// The completion is moved out and the stage's copy cleared, so a handler that is called
		// again finds an empty completion and cannot complete the stage twice.
		o_Result = _Result;
		o_Status = _Status;
		o_Completion = std::move(_fStage);
		_fStage.f_Clear();
		return _Return;
	}

	bool fg_Contains(NStr::CStr const &_Text, char const *_pFind)
	{
		// strstr compares the C string, so only the text before the first zero byte is searched.
		return std::strstr(_Text.f_GetStr(), _pFind) != nullptr;
	}
}

// Version negotiation and the secure channel

CKXC_ServerConnection::CVersionRule CKXC_ServerConnection::fs_VersionRule(std::uint32_t _ServerVersion)
{
	struct CRow
	{
		std::uint32_t m_LastServerVersion;
		CVersionRule m_Rule;
	};
	// Rows are in ascending order of their last server version and the first row whose bound
	// covers the server wins: a server of version 263 takes the second row, one of 262 or less the
	// first.
	static constexpr CRow c_Rules[] = {
		{262, {EProtocolVersion_Old, true, false, false, mc_KeepSettingsProtocol}},
		{264, {EProtocolVersion_LastWithoutSecureChannel, false, true, false, mc_KeepSettingsProtocol}},
		{EProtocolVersion_FirstTLSServer - 1, {EProtocolVersion_Client, false, false, true, 0}},
	};
	for (CRow const &Row : c_Rules)
	{
		if (_ServerVersion <= Row.m_LastServerVersion)
			return Row.m_Rule;
	}
	// Servers from EProtocolVersion_FirstTLSServer on negotiate the client's own version, need no
	// Rijndael option and set the settings' protocol to 1.
	return {EProtocolVersion_Client, false, false, false, 1};
}

bool CKXC_ServerConnection::fs_HasSecureChannel(std::uint32_t _NegotiatedVersion)
{
	// Versions up to EProtocolVersion_LastWithoutSecureChannel end the version stage with
	// EStatus_NoSecureChannel as soon as the server's version answer arrives.
	return _NegotiatedVersion > EProtocolVersion_LastWithoutSecureChannel;
}

bool CKXC_ServerConnection::fs_StaysOnTLS(std::uint32_t _ServerVersion)
{
	// Decided by the server's version rather than the negotiated one, because servers below
	// EProtocolVersion_FirstTLSServer still negotiate the client's version.
	return _ServerVersion >= EProtocolVersion_FirstTLSServer;
}

std::uint32_t CKXC_ServerConnection::fp_HandleVersionPacket(FCompletion &_fStage, std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream,
	FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status)
{
	auto fEnd = [&](std::uint32_t _Result, std::uint32_t _Status, std::uint32_t _Return)
	{
		return fg_EndStage(_fStage, o_Completion, o_Result, o_Status, _Result, _Status, _Return);
	};

	// Packet ids and the connection's event numbers share one switch: the established secure
	// channel arrives here as an id, and any id this stage does not expect ends it with the status
	// fs_StatusFromEvent gives.
	switch (_Id)
	{
	case EPacket_ProtocolVersion:
		return fp_OnProtocolVersion(_fStage, _Stream, o_Completion, o_Result, o_Status);
	case EPacket_ServerVersion:
		fp_ReadServerAnswer(_Stream);
		if (!fs_HasSecureChannel(mp_ProtocolVersion))
			return fEnd(mc_Result_Failed, EStatus_NoSecureChannel, mc_Handler_Failed);
		// The stage stays open while the TLS handshake runs, and ends only when
		// mc_Event_SecureChannelEstablished or a failure event reaches this handler.
		fp_StartSecureChannel();
		return mc_Handler_Continue;
	case mc_Event_SecureChannelEstablished:
		mp_State = mc_State_Ready;
		return fEnd(mc_Result_Success, EStatus_Success, mc_Handler_Done);
	case EPacket_PlatformRefused:
		return fEnd(mc_Result_Failed, EStatus_PlatformRefused, mc_Handler_Failed);
	default:
		return fEnd(mc_Result_Failed, fs_StatusFromEvent(_Id), mc_Handler_Failed);
	}
}

// Lowers the client's version to the server's and tells the server who the client is.
std::uint32_t CKXC_ServerConnection::fp_OnProtocolVersion(FCompletion &_fStage, NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
	std::uint32_t &o_Result, std::uint32_t &o_Status)
{
	// The version is kept as the server sent it, because fs_StaysOnTLS later decides from the
	// server's version and not from the negotiated one.
	std::uint32_t Version = _Stream.f_ConsumeInteger<std::uint32_t>();
	mp_ServerProtocolVersion = Version;
	CVersionRule const Rule = fs_VersionRule(Version);
	mp_ProtocolVersion = Rule.m_NegotiatedVersion;
	if (Rule.m_bOldClientName)
		mp_ClientName = mc_OldClientName;
	if (Rule.m_bPinging)
		mp_KeepAlive.m_bPingingEnabled = 1;
	// The check comes after the client name and pinging were set, so a failed stage still leaves
	// those fields as the rule made them.
	if (Rule.m_bNeedsRijndaelOption && !(mp_Settings.m_Options & mc_SettingsOption_AllowRijndael))
		return fg_EndStage(_fStage, o_Completion, o_Result, o_Status, mc_Result_Failed, EStatus_RijndaelNotAllowed, mc_Handler_Failed);
	// The settings are only replaced when the rule names a protocol and it differs from the
	// current one; the copy keeps every other field.
	if (Rule.m_SettingsProtocol != mc_KeepSettingsProtocol && mp_Settings.m_Protocol != Rule.m_SettingsProtocol)
	{
		CXRSSL::CSettings Settings(mp_Settings);
		Settings.m_Protocol = Rule.m_SettingsProtocol;
		fp_SetSettings(Settings);
	}
	// This packet is sent without encipherment, since no cipher exists before the secure channel
	// is set up; mc_Handler_Continue keeps the handler installed for the server's version answer.
	fp_Send(EPacket_ClientVersion, false,
		[&](NStream::CBinaryStreamDefault &_Out)
		{
			fg_WriteString(_Out, mp_ClientName);
			_Out.f_FeedInteger<std::uint32_t>(mp_ClientKind);
			_Out.f_FeedInteger<std::uint32_t>(mp_ProtocolVersion);
			fg_WriteString(_Out, "Win32");
			fg_WriteString(_Out, "x64");
			fg_WriteString(_Out, mp_DebugSuffix);
			_Out.f_FeedInteger<std::uint32_t>(mc_ClientIdentity);
			fg_WriteString(_Out, NStr::CStr());
		}
	);
	return mc_Handler_Continue;
}

// The version answer: its optional fields are read only where the packet still has bytes.
void CKXC_ServerConnection::fp_ReadServerAnswer(NStream::CBinaryStreamDefault &_Stream)
{
	// The defaults are set first, so a server whose answer ends before the platform fields leaves
	// the manifest on this platform and architecture.
	mp_SyncManifest.m_Platform = "Win32";
	mp_SyncManifest.m_Architecture = "x64";
	mp_ServerAnswer.m_Version = _Stream.f_ConsumeInteger<std::uint32_t>();
	_Stream.f_ConsumeBytes(mp_ServerAnswer.m_Digest, sizeof(mp_ServerAnswer.m_Digest));
	mp_ServerAnswer.m_ServerName = fg_ReadString(_Stream);
	// An answer that ends after the server name gets gc_DefaultSecurityOptions; platform and
	// architecture are read only when bytes remain after the security options.
	if (_Stream.f_IsAtEndOfStream())
		mp_ServerAnswer.m_SecurityOptions = gc_DefaultSecurityOptions;
	else
	{
		mp_ServerAnswer.m_SecurityOptions = _Stream.f_ConsumeInteger<std::uint32_t>();
		if (!_Stream.f_IsAtEndOfStream())
		{
			mp_SyncManifest.m_Platform = fg_ReadString(_Stream);
			mp_SyncManifest.m_Architecture = fg_ReadString(_Stream);
		}
	}
	DvkLog(NLog::ESeverity_Info, "Syncing Platform: {}", mp_SyncManifest.m_Platform);
	DvkLog(NLog::ESeverity_Info, "Syncing Arch: {}", mp_SyncManifest.m_Architecture);
	DvkLog(NLog::ESeverity_Info, "Server_ClientVersion: Version: 0x{nfh,sj8}", std::uint64_t(mp_ServerAnswer.m_Version));
	DvkLog(NLog::ESeverity_Info, "Server_ClientVersion: Digest: {}", CKXC_SyncFileHashes::fs_DigestText(mp_ServerAnswer.m_Digest));
	DvkLog(NLog::ESeverity_Info, "Server_ClientVersion: Server Name: {}", mp_ServerAnswer.m_ServerName);
	DvkLog(NLog::ESeverity_Info, "Server_ClientVersion: SecurityOptions: 0x{nfh}", std::uint64_t(mp_ServerAnswer.m_SecurityOptions));
}

void CKXC_ServerConnection::fp_StartSecureChannel()
{
	// The TLS connection is given the connection's host as its host name, and its result comes
	// back to fp_OnHandshakeResult on this object.
	mp_pChannel->f_StartTLS(mp_Settings, mp_Host, [this](std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record) { fp_OnHandshakeResult(_Result, _Record); });
	// The handshake runs in f_Process: a pass now.
	mp_pWakeUpEvent->f_Signal();
}

void CKXC_ServerConnection::fp_OnHandshakeResult(std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record)
{
	// The certificate information is kept for every result, so a refused certificate can still be
	// shown after the stage ends.
	mp_CertificateInformation = _Record;
	// The TLS connection goes with the channel's close; its refusal stays for the session's status map.
	if (mp_pChannel && mp_pChannel->f_WasTLSRefused())
		mp_bChannelRefused = 1;
	if (_Result == CXRSSL::mc_Result_Success)
	{
		// The channel key is copied into mp_ChannelKey here, and both the socket's cipher and that
		// key come from the TLS session.
		mp_pChannel->f_OnTLSEstablished(fs_StaysOnTLS(mp_ServerProtocolVersion), mp_ChannelKey);
		mp_KeepAlive.m_bPingingEnabled = 1;
		mp_State = mc_State_Ready;
	}
	else if (_Result == CXRSSL::mc_Result_InProgress)
		mp_State = mc_State_Negotiating;
}

// Manifest

void CKXC_ServerConnection::f_RequestSyncManifest(FCompletion _fCompletion)
{
	// The previous manifest's version is cleared before the request, while its items stay until a
	// new manifest passes every check.
	mp_SyncManifest.f_ClearVersion();
	// The handler is installed before the request is sent, so the answer always finds it.
	fp_InstallHandler(
		[this, fStage = std::move(_fCompletion)](std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
			std::uint32_t &o_Result, std::uint32_t &o_Status) mutable
		{
			return fp_ReadSyncManifest(fStage, _Id, _Stream, o_Completion, o_Result, o_Status);
		}
	);
	fp_Send(EPacket_ManifestRequest, true,
		[&](NStream::CBinaryStreamDefault &_Out)
		{
			fg_WriteString(_Out, mp_ClientName);
			_Out.f_FeedInteger<std::uint32_t>(1);
			_Out.f_FeedInteger<std::uint32_t>(mp_ClientKind);
			fg_WriteString(_Out, mp_SdkFolderWord);
			fg_WriteString(_Out, mp_SyncManifest.m_Platform);
			fg_WriteString(_Out, mp_SyncManifest.m_Architecture);
			fg_WriteString(_Out, mp_DebugSuffix);
		}
	);
	// The state is set after the send, so it changes even when the send could not be made.
	mp_State = mc_State_ManifestRequested;
}

std::uint32_t CKXC_ServerConnection::fp_ReadSyncManifest(FCompletion &_fStage, std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream,
	FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status)
{
	auto fEnd = [&](std::uint32_t _Result, std::uint32_t _Status, std::uint32_t _Return)
	{
		return fg_EndStage(_fStage, o_Completion, o_Result, o_Status, _Result, _Status, _Return);
	};
	if (_Id != EPacket_Manifest)
		return fEnd(mc_Result_Failed, fs_StatusFromEvent(_Id), mc_Handler_Failed);

	mp_SyncManifest.m_Version = _Stream.f_ConsumeInteger<std::uint32_t>();
	_Stream.f_ConsumeBytes(mp_SyncManifest.m_Digest, sizeof(mp_SyncManifest.m_Digest));
	// This field is read and not used; reading it keeps the position right for the item count that
	// follows.
	_Stream.f_ConsumeInteger<std::uint32_t>();
	if (_Stream.f_IsAtEndOfStream())
		return fEnd(mc_Result_Failed, EStatus_NoFiles, mc_Handler_Failed);

	std::uint32_t Count = _Stream.f_ConsumeInteger<std::uint32_t>();
	// Every item takes at least gc_MinItemLength (32) bytes, so with 100 bytes left at most 3
	// items fit; a count of 4 throws before f_SetLen can size a vector from a count the packet
	// cannot hold.
	if (mint(Count) > fg_BytesLeft(_Stream) / gc_MinItemLength)
		fg_ThrowMalformed("more manifest items than the packet holds");
	// The server name is made a valid file name before it replaces the placeholder in any path.
	NStr::CStr ServerFileName = NFile::fg_MakeValidFileName(mp_ServerAnswer.m_ServerName);
	NStr::CStr SdkPrefix = NStr::fg_Format("{}/", mp_SdkFolderWord);
	NContainer::TCVector<CKXC_SyncManifest::CSyncItem> Items;
	Items.f_SetLen(mint(Count));
	for (mint i = 0; i < mint(Count); ++i)
	{
		CKXC_SyncManifest::CSyncItem &Item = Items[i];
		NStr::CStr Path = fg_ReadString(_Stream);
		Item.m_Size = _Stream.f_ConsumeInteger<std::uint64_t>();
		_Stream.f_ConsumeBytes(Item.m_Digest, sizeof(Item.m_Digest));
		Item.m_Flags = _Stream.f_ConsumeInteger<std::uint32_t>();
		Item.m_Index = std::int32_t(i);

		// Paths inside a macOS bundle's binary folder or naming a .dylib get the Mac binary flag
		// added to their flags.
		if (fg_Contains(Path, "/Contents/MacOS/") || fg_Contains(Path, ".dylib"))
			Item.m_Flags += CKXC_SyncManifest::mc_Flag_MacBinary;
		Path.f_Replace("$ReplaceWithServerName$", ServerFileName.f_GetStr());
		// Backslashes become slashes before the checks, so each part of a path written with
		// backslashes is checked as its own segment.
		Path.f_Replace("\\", "/");
		// With the folder word "Sdk", "Sdk/Win64/bin/a.dll" loses its first two segments and
		// becomes "bin/a.dll"; a path with fewer slashes becomes empty and is refused by the check
		// below.
		if (std::strncmp(Path.f_GetStr(), SdkPrefix.f_GetStr(), umint(SdkPrefix.f_GetLen())) == 0)
		{
			for (int Level = 0; Level < 2; ++Level)
			{
				char const *pSlash = std::strchr(Path.f_GetStr(), '/');
				Path = pSlash ? NStr::CStr(pSlash + 1) : NStr::CStr();
			}
		}
		// One refused path fails the whole manifest, so no item of a manifest with a bad path is
		// kept.
		if (!fg_IsSafeRelativePath(Path))
		{
			DvkLog(NLog::ESeverity_Error, "Manifest path refused: {}", fg_PrintablePath(Path));
			return fEnd(mc_Result_Failed, EStatus_UnexpectedPacket, mc_Handler_Failed);
		}
		Item.m_Path = Path;
	}
	// Two items that name one file on disk would each claim its contents.
	NContainer::TCVector<mint> Index;
	// Sorting builds Index in path order, which lets equal paths be found as neighbours.
	CKXC_SyncManifest::fs_SortByPath(Items, Index);
	if (CKXC_SyncManifest::CSyncItem const *pTwice = CKXC_SyncManifest::fs_FindSamePath(Items, Index))
	{
		DvkLog(NLog::ESeverity_Error, "Manifest path refused: {} is listed twice", pTwice->m_Path);
		return fEnd(mc_Result_Failed, EStatus_UnexpectedPacket, mc_Handler_Failed);
	}
	// The manifest's items and index are only replaced after every path passed, so a failed stage
	// leaves no partly checked list in mp_SyncManifest.
	mp_SyncManifest.m_Items = std::move(Items);
	mp_SyncManifest.m_Index = std::move(Index);
	mp_State = mc_State_Ready;
	return fEnd(mc_Result_Success, EStatus_Success, mc_Handler_Done);
}

// Files

void CKXC_ServerConnection::f_RequestFile(CKXC_SyncManifest::CSyncItem const &_Item, FPieceHandler _fPieceHandler)
{
	fp_InstallHandler(
		[this, fPieces = std::move(_fPieceHandler)](std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
			std::uint32_t &o_Result, std::uint32_t &o_Status) mutable
		{
			return fp_OnFileData(fPieces, _Id, _Stream, o_Completion, o_Result, o_Status);
		}
	);
	// Index, announced size and received count are set before the request goes out, since each
	// piece is checked against them.
	mp_RequestedFileIndex = std::uint32_t(_Item.m_Index);
	mp_RequestedFileSize = _Item.m_Size;
	mp_RequestedFileReceived = 0;
	std::uint32_t Index = std::uint32_t(_Item.m_Index);
	fp_Send(EPacket_FileRequest, true, [&](NStream::CBinaryStreamDefault &_Out) { _Out.f_FeedInteger<std::uint32_t>(Index); });
	mp_State = mc_State_FileRequested;
}

std::uint32_t CKXC_ServerConnection::fp_OnFileData(FPieceHandler &_fPieces, std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream,
	FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status)
{
	auto fFail = [&](std::uint32_t _Status)
	{
		o_Result = mc_Result_Failed;
		o_Status = _Status;
		// The failure completion tells the piece handler with kind 2 and no data, and holds its
		// own copy of the handler, so it stays callable after the stage's handler is replaced.
		o_Completion = [fPieces = _fPieces, _Status](CKXC_ServerConnection &_Connection, std::uint32_t, std::uint32_t) mutable
		{
			if (!fPieces.f_IsEmpty())
				fPieces(_Connection, mc_Result_Failed, _Status, 0, nullptr);
		};
		return mc_Handler_Failed;
	};
	if (_Id != EPacket_FileData)
		return fFail(fs_StatusFromEvent(_Id));

	std::uint32_t Index = _Stream.f_ConsumeInteger<std::uint32_t>();
	// A piece for another item ends the stage, and mp_LastErrorText names both items.
	if (Index != mp_RequestedFileIndex)
	{
		mp_LastErrorText = NStr::fg_Format("File answer for item {} while item {} was requested", Index, mp_RequestedFileIndex);
		return fFail(EStatus_UnexpectedPacket);
	}
	bool bLast = _Stream.f_ConsumeInteger<std::uint8_t>() != 0;
	std::uint32_t Length = _Stream.f_ConsumeInteger<std::uint32_t>();
	if (mint(Length) > fg_BytesLeft(_Stream))
		fg_ThrowMalformed("file piece longer than its packet");
	// A server that sends more than it announced would fill the disk: the stage ends before the piece is kept.
	if (Length > mp_RequestedFileSize - mp_RequestedFileReceived)
	{
		mp_LastErrorText = NStr::fg_Format("File answer for item {} exceeds its announced size of {} bytes", Index, mp_RequestedFileSize);
		return fFail(EStatus_UnexpectedPacket);
	}
	mp_RequestedFileReceived += Length;
	// The reused buffer grows with 4096 bytes to spare, so pieces slightly larger than the last
	// one do not grow it again.
	if (mp_ReceiveBuffer.f_GetLen() < mint(Length))
		mp_ReceiveBuffer.f_SetLen(mint(Length) + 4096);
	if (Length > 0)
		_Stream.f_ConsumeBytes(mp_ReceiveBuffer.f_GetArray(), Length);

	// The completion owns its own copy of the piece, independent of the receive buffer that the
	// next piece reuses.
	NContainer::TCVector<std::uint8_t> Piece;
	Piece.f_SetLen(mint(Length));
	if (Length > 0)
		std::memcpy(Piece.f_GetArray(), mp_ReceiveBuffer.f_GetArray(), Length);
	// Kind 1 marks the last piece and kind 3 a piece with more to follow, the values FPieceHandler
	// receives.
	std::uint32_t Kind = bLast ? mc_Result_Success : mc_Result_FilePiece;
	o_Result = Kind;
	o_Status = EStatus_Success;
	o_Completion = [fPieces = _fPieces, Kind, Piece = std::move(Piece)](CKXC_ServerConnection &_Connection, std::uint32_t, std::uint32_t) mutable
	{
		if (!fPieces.f_IsEmpty())
			fPieces(_Connection, Kind, EStatus_Success, std::uint32_t(Piece.f_GetLen()), Piece.f_IsEmpty() ? nullptr : Piece.f_GetArray());
	};
	// After the last piece the handler is done and the connection is back in the ready state;
	// until then mc_Handler_Continue keeps this handler for the next piece.
	if (bLast)
	{
		mp_RequestedFileIndex = 0;
		mp_State = mc_State_Ready;
		return mc_Handler_Done;
	}
	return mc_Handler_Continue;
}

// Database

CKXC_ServerConnection::CClockOffset CKXC_ServerConnection::fs_ClockOffset(std::int64_t _ServerSeconds, std::int64_t _LocalSeconds,
	std::uint64_t _LocalFraction)
{
	CClockOffset Offset;
	// On overflow the difference saturates: a negative server time can only overflow below, any
	// other one above.
	if (__builtin_sub_overflow(_ServerSeconds, _LocalSeconds, &Offset.m_Seconds))
		Offset.m_Seconds = _ServerSeconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
	Offset.m_Fraction = 0;
	if (_LocalFraction != 0)
	{
		// A local fraction borrows a second from the difference.
		Offset.m_Fraction = 0 - _LocalFraction;
		// At the lower bound no second can be borrowed, so the fraction is kept without it.
		if (Offset.m_Seconds != std::numeric_limits<std::int64_t>::min())
			--Offset.m_Seconds;
	}
	return Offset;
}

bool CKXC_ServerConnection::fs_IsClockOffsetAllowed(CClockOffset const &_Offset)
{
	if (_Offset.m_Seconds > mc_MaxClockOffset || _Offset.m_Seconds < -mc_MaxClockOffset)
		return false;
	// At exactly +172800 seconds any fraction puts the offset beyond the limit; at -172800 a
	// fraction moves it back inside, so it is allowed.
	return _Offset.m_Seconds != mc_MaxClockOffset || _Offset.m_Fraction == 0;
}

void CKXC_ServerConnection::f_SelectDatabase(NStr::CStr const &_DatabaseName, FCompletion _fCompletion)
{
	// Pinging is off from the request on, and stays off when the database is accepted.
	mp_KeepAlive.m_bPingingEnabled = 0;
	fp_InstallHandler(
		[this, fStage = std::move(_fCompletion), Name = _DatabaseName](std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream,
			FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status) mutable
		{
			return fp_OnDatabaseProtocol(fStage, Name, _Id, _Stream, o_Completion, o_Result, o_Status);
		}
	);
	// Only the protocol number goes out first; the database name is sent after the server's time
	// answer passed the clock check.
	fp_Send(EPacket_DatabaseProtocol, true, [](NStream::CBinaryStreamDefault &_Out) { _Out.f_FeedInteger<std::uint32_t>(mc_DatabaseProtocol); });
	mp_State = mc_State_DatabaseRequested;
}

std::uint32_t CKXC_ServerConnection::fp_OnDatabaseProtocol(FCompletion &_fStage, NStr::CStr const &_Name, std::uint16_t _Id,
	NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status)
{
	auto fEnd = [&](std::uint32_t _Result, std::uint32_t _Status, std::uint32_t _Return)
	{
		return fg_EndStage(_fStage, o_Completion, o_Result, o_Status, _Result, _Status, _Return);
	};

	if (_Id == EPacket_ServerTime)
	{
		mp_ServerDatabaseProtocol = _Stream.f_ConsumeInteger<std::uint32_t>();
		NStr::CStr ServerTime = fg_ReadString(_Stream);
		// An empty server time skips the clock check, and the selection goes on.
		if (!ServerTime.f_IsEmpty())
		{
			char const *pCursor = ServerTime.f_GetStr();
			std::int64_t ServerSeconds = NStr::fg_ParseInteger<std::int64_t>(pCursor, 0);
			NTime::CTime Local = mp_pClock->f_GetTime();
			if (!fs_IsClockOffsetAllowed(fs_ClockOffset(ServerSeconds, std::int64_t(Local.m_Seconds), Local.m_Fraction)))
				return fEnd(mc_Result_Failed, EStatus_ClockOffset, mc_Handler_Failed);
		}
		fp_Send(EPacket_SelectDatabase, true,
			[&](NStream::CBinaryStreamDefault &_Out)
			{
				fg_WriteString(_Out, _Name);
				_Out.f_FeedInteger<std::uint32_t>(mc_ClientIdentity);
			}
		);
		return mc_Handler_Continue;
	}
	if (_Id == EPacket_DatabaseAnswer)
	{
		std::uint32_t Code = _Stream.f_ConsumeInteger<std::uint32_t>();
		switch (Code)
		{
		case EDatabaseAnswer_Accepted:
			{
				mp_KeepAlive.m_bPingingEnabled = 0;
				mp_State = mc_State_DatabaseSelected;
				// While a ping still waits for its pong, the handler answers
				// mc_Handler_DoneAfterPong instead of mc_Handler_Done.
				return fEnd(mc_Result_Success, EStatus_Success, mp_KeepAlive.f_IsPingOutstanding() ? mc_Handler_DoneAfterPong : mc_Handler_Done);
			}
		case EDatabaseAnswer_Refused:
		case EDatabaseAnswer_Missing:
		case EDatabaseAnswer_Offline:
		case EDatabaseAnswer_Refused4:
			{
				// The table is indexed by the code's distance from EDatabaseAnswer_Refused, so it
				// holds only while the four answers are consecutive in this order: the third one,
				// EDatabaseAnswer_Offline, takes index 2, EStatus_DatabaseOffline.
				static constexpr std::uint32_t c_Statuses[] = {EStatus_DatabaseRefused, EStatus_DatabaseMissing, EStatus_DatabaseOffline,
					EStatus_DatabaseRefused4};
				mp_State = mc_State_Ready;
				return fEnd(mc_Result_Failed, c_Statuses[Code - EDatabaseAnswer_Refused], mc_Handler_Failed);
			}
		default:
			return fEnd(mc_Result_Failed, EStatus_UnexpectedPacket, mc_Handler_Failed);
		}
	}
	// Any other id, a close event included, ends the stage with the status fs_StatusFromEvent
	// gives for it.
	return fEnd(mc_Result_Failed, fs_StatusFromEvent(_Id), mc_Handler_Failed);
}
