// The digest cache of the version cache and its index file "Files.hashes".
//
// Index file: one top-level entry per file, the file's key and its digest as 32 hexadecimal digits, with a block
// holding "Size" and "WriteTime" (seconds and fraction) of the file when the digest was taken. A reader that only
// knows key and digest reads the same file. Several processes share the index: a save merges with what is on disk
// and puts the new file in place by a rename, so a reader meets the old index, the new one or none (an empty cache), never a torn one.
#include "projects/kexora/client/shared/source/SyncFileHashes.h"

#include "dravinkel/container/source/RegistryKeyStrMulti.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/thread/source/Random.h"

using namespace NDvk;

namespace
{
	int fg_HexValue(char _Char)
	{
		if (_Char >= '0' && _Char <= '9')
			return _Char - '0';
		if (_Char >= 'a' && _Char <= 'f')
			return _Char - 'a' + 10;
		if (_Char >= 'A' && _Char <= 'F')
			return _Char - 'A' + 10;
		return -1;
	}

	// Pairs of hexadecimal digits, blanks and line breaks skipped; a short text leaves the remaining bytes 0.
	void fg_ParseDigest(NStr::CStr const &_Text, std::uint8_t (&o_Digest)[16])
	{
		std::memset(o_Digest, 0, sizeof(o_Digest));
		char const *pChar = _Text.f_GetStr();
		for (mint iByte = 0; iByte < 16; ++iByte)
		{
			int Digits[2];
			for (int &Digit : Digits)
			{
				while (*pChar == ' ' || *pChar == '\t' || *pChar == '\r' || *pChar == '\n')
					++pChar;
				Digit = *pChar ? fg_HexValue(*pChar++) : -1;
			}
			if (Digits[0] < 0 || Digits[1] < 0)
				return;
			o_Digest[iByte] = std::uint8_t(Digits[0] * 16 + Digits[1]);
		}
	}

	// Size and write time of a file, read without touching its contents.
	bool fg_GetStamp(NStr::CStr const &_Path, std::int64_t &o_Size, NTime::CTime &o_WriteTime)
	{
		try
		{
			NFile::CFile File;
			File.f_Open(_Path, NFile::EFileOpen_ReadAttribs | NFile::EFileOpen_ShareAll | NFile::EFileOpen_NoCache);
			o_Size = File.f_GetLength();
			o_WriteTime = File.f_GetWriteTime();
			return true;
		}
		catch (NFile::CExceptionFile const &)
		{
			return false;
		}
	}
}

NStr::CStr CKXC_SyncFileHashes::fs_DigestText(std::uint8_t const (&_Digest)[16])
{
	constexpr char mc_Digits[] = "0123456789abcdef";
	char Text[2 * sizeof(_Digest) + 1];
	for (mint i = 0; i < sizeof(_Digest); ++i)
	{
		Text[2 * i] = mc_Digits[_Digest[i] >> 4];
		Text[2 * i + 1] = mc_Digits[_Digest[i] & 15];
	}
	Text[2 * sizeof(_Digest)] = 0;
	return NStr::CStr(Text);
}

NStr::CStr CKXC_SyncFileHashes::fs_Key(NStr::CStr const &_Path)
{
	NStr::CWStr Wide = NSys::fg_ConvertStr<NStr::CWStr>(_Path);
	if (Wide.f_IsEmpty())
		return NStr::CStr();
	wchar_t *pChars = Wide.fp_GetMutableChars();
	for (mint i = 0, Length = Wide.f_GetLen(); i < Length; ++i)
	{
		wchar_t &Char = pChars[i];
		if (Char == L'\\')
			Char = L'/';
		else if ((Char >= L'A' && Char <= L'Z') || (Char >= 0xC0 && Char <= 0xDF))
			Char = wchar_t(Char + 32);
	}
	return NSys::fg_ConvertStr<NStr::CStr>(Wide);
}

CKXC_SyncFileHashes::CKXC_SyncFileHashes(NStr::CStr const &_IndexPath) : mp_IndexPath(_IndexPath)
{
	fsp_ReadIndex(mp_IndexPath, mp_Entries);
}

CKXC_SyncFileHashes::~CKXC_SyncFileHashes()
{
	try
	{
		f_Save();
	}
	catch (NException::CException const &)
	{
	}
}

void CKXC_SyncFileHashes::fsp_ReadIndex(NStr::CStr const &_Path, NContainer::TCMap<NStr::CStr, CEntry> &o_Entries)
{
	if (_Path.f_IsEmpty() || !NSys::NFile::fg_Exists(_Path, NFile::EFileAttrib_Directory | NFile::EFileAttrib_File))
		return;
	NRegistry::CRegistryMulti Index;
	try
	{
		Index.f_ParseStr(NFile::CFile::fs_ReadStringFromFile(_Path, true), _Path);
	}
	catch (NException::CException const &)
	{
		// A damaged index only costs the digests it held.
		return;
	}
	for (auto Iterator = Index.f_GetChildIterator(); Iterator; ++Iterator)
	{
		CEntry Entry;
		fg_ParseDigest(Iterator->m_Value, Entry.m_Digest);
		NStr::CStr Size = Iterator->f_GetChildValue("Size").first;
		NStr::CStr Seconds = Iterator->f_GetChildValue("WriteSeconds").first;
		NStr::CStr Fraction = Iterator->f_GetChildValue("WriteFraction").first;
		if (!Size.f_IsEmpty() && !Seconds.f_IsEmpty() && !Fraction.f_IsEmpty())
		{
			Entry.m_Size = std::int64_t(std::strtoll(Size.f_GetStr(), nullptr, 10));
			Entry.m_WriteTime = NTime::CTime(mint(std::strtoll(Seconds.f_GetStr(), nullptr, 10)), std::strtoull(Fraction.f_GetStr(), nullptr, 10));
		}
		// The last of repeated keys wins.
		o_Entries[fs_Key(Iterator->m_Key)] = Entry;
	}
}

bool CKXC_SyncFileHashes::f_SetIgnoreStored(bool _bIgnore)
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	bool bPrevious = mp_bIgnoreStored;
	mp_bIgnoreStored = _bIgnore;
	return bPrevious;
}

void CKXC_SyncFileHashes::f_GetHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16])
{
	fp_GetHashOfPath(_Path, true, o_Digest);
}

void CKXC_SyncFileHashes::f_Rehash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16])
{
	fp_GetHashOfPath(_Path, false, o_Digest);
}

void CKXC_SyncFileHashes::fp_GetHashOfPath(NStr::CStr const &_Path, bool _bTrustStored, std::uint8_t (&o_Digest)[16])
{
	std::int64_t Size = -1;
	NTime::CTime WriteTime;
	if (!fg_GetStamp(_Path, Size, WriteTime))
		Size = -1;
	fp_GetHash(_Path, Size, WriteTime, _bTrustStored, o_Digest);
}

void CKXC_SyncFileHashes::f_GetHash(NStr::CStr const &_Path, std::int64_t _Size, NTime::CTime const &_WriteTime, std::uint8_t (&o_Digest)[16])
{
	fp_GetHash(_Path, _Size, _WriteTime, true, o_Digest);
}

void CKXC_SyncFileHashes::fp_GetHash(NStr::CStr const &_Path, std::int64_t _Size, NTime::CTime const &_WriteTime, bool _bTrustStored,
	std::uint8_t (&o_Digest)[16])
{
	NStr::CStr Key = fs_Key(_Path);
	CEntry Entry;
	Entry.m_Size = _Size;
	Entry.m_WriteTime = _WriteTime;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		CEntry const *pStored = mp_Entries.f_FindEqual(Key);
		// A stored digest stands for the file only while its size and write time are unchanged.
		if (_bTrustStored && !mp_bIgnoreStored && pStored && _Size >= 0 && pStored->m_Size == _Size && pStored->m_WriteTime == _WriteTime)
		{
			std::memcpy(o_Digest, pStored->m_Digest, 16);
			return;
		}
	}
	// Hashed without the lock: two threads may hash one file, both get a correct digest.
	NFile::CFile::fs_GetFileHash(_Path, Entry.m_Digest);
	NThread::TCScopeLock<> Lock(mp_Lock);
	++mp_nFilesHashed;
	CEntry &Stored = mp_Entries[Key];
	// An entry that only confirms what the index holds does not make the index worth writing again.
	if (Stored.m_Size != Entry.m_Size || !(Stored.m_WriteTime == Entry.m_WriteTime) || std::memcmp(Stored.m_Digest, Entry.m_Digest, 16) != 0)
	{
		Stored = Entry;
		mp_bChanged = true;
	}
	std::memcpy(o_Digest, Entry.m_Digest, 16);
}

void CKXC_SyncFileHashes::f_Save()
{
	NContainer::TCMap<NStr::CStr, CEntry> Entries;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		if (!mp_bChanged || mp_IndexPath.f_IsEmpty())
			return;
		mp_bChanged = false;
		Entries = mp_Entries;
	}
	NContainer::TCMap<NStr::CStr, CEntry> OnDisk;
	fsp_ReadIndex(mp_IndexPath, OnDisk);
	for (auto &Node : Entries)
		OnDisk[Node.m_Key] = Node.m_Value;

	NRegistry::CRegistryMulti Index;
	for (auto &Node : OnDisk)
	{
		CEntry const &Entry = Node.m_Value;
		auto *pChild = Index.f_AddChild(Node.m_Key);
		pChild->f_SetValue(fs_DigestText(Entry.m_Digest));
		if (Entry.m_Size >= 0)
		{
			pChild->f_AddChild("Size")->f_SetValue(NStr::fg_Format("{}", Entry.m_Size));
			pChild->f_AddChild("WriteSeconds")->f_SetValue(NStr::fg_Format("{}", Entry.m_WriteTime.m_Seconds));
			pChild->f_AddChild("WriteFraction")->f_SetValue(NStr::fg_Format("{}", Entry.m_WriteTime.m_Fraction));
		}
	}
	NStr::CStr Temporary = NStr::fg_Format("{}.{}.tmp", mp_IndexPath, NSys::fg_Random32() & 0x7FFFFFFF);
	NFile::CFile::fs_WriteStringToFile(Temporary, Index.f_GenerateStr(), false);
	try
	{
		if (NSys::NFile::fg_Exists(mp_IndexPath, NFile::EFileAttrib_File))
			NSys::NFile::fg_Delete(mp_IndexPath);
		NSys::NFile::fg_Rename(Temporary, mp_IndexPath);
	}
	catch (NFile::CExceptionFile const &)
	{
		// Another process saved at the same moment: its index stands.
		NSys::NFile::fg_Delete(Temporary);
		throw;
	}
}
