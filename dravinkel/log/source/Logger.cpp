/*
 * Routes log calls to registered writers. CLogger keeps its state in a CDetails block: a
 * thread-local CPerThread (category stacks and the thread's own destinations), a recursive lock,
 * the shared destination list, the clock, the directory for configured files and the CLogFile
 * objects it owns. f_Log stamps local time and the thread id, offers the message to the thread's
 * own destinations without the lock, then to the shared ones under it, each through its CFilter.
 * f_ReadConfig turns a text file into destinations; a File line creates a CLogFile owned by the
 * logger.
 */
#include "dravinkel/log/source/Logger.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/log/source/LogFile.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/ThreadLocal.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <utility>

namespace NDvk::NLog
{
	class CLogger::CDetails
	{
	public:
		explicit CDetails(NTime::CClock *_pClock) : m_pClock(_pClock)
		{
			// The thread-local slot is allocated before any f_Get can use it.
			m_PerThread.f_Alloc();
		}

		NThread::TCThreadLocal<CPerThread> m_PerThread;
		NThread::TMutual m_Lock;
		NContainer::TCVector<CDestination, NMem::CAllocator_NonTrackedHeap> m_Destinations;
		NTime::CClock *m_pClock;
		NStr::CStrNonTracked m_ConfigFileDirectory;
		// Last, so the files close before the destinations that point at them go.
		NContainer::TCVector<NPtr::TCUniquePointer<CLogFile>, NMem::CAllocator_NonTrackedHeap> m_OwnedFiles;
	};

	namespace
	{
		// Characters trimmed from configuration fields, and skipped before a line.
		constexpr bool fg_IsConfigBlank(char _Char) noexcept
		{
			return _Char == ' ' || _Char == '\b' || _Char == '\t' || _Char == '\n' || _Char == '\r';
		}

		NStr::CStrNonTracked fg_TrimmedField(char const *_pStart, char const *_pEnd)
		{
			// Trims both ends; an empty or all-blank range gives an empty field, and " Error |
			// Warn " gives "Error | Warn".
			while (_pStart < _pEnd && fg_IsConfigBlank(*_pStart))
				++_pStart;
			while (_pEnd > _pStart && fg_IsConfigBlank(_pEnd[-1]))
				--_pEnd;
			NStr::CStrNonTracked Field;
			if (_pEnd > _pStart)
				Field.f_SetStr(_pStart, _pEnd - _pStart);
			return Field;
		}

		bool fg_StackHolds(char const *const *_pStack, mint _nEntries, NStr::CStrNonTracked const &_Text) noexcept
		{
			// Any level of the stack counts, compared without case: a filter on "net" matches the
			// stack "App", "Net", "Socket". Null entries never match.
			for (mint i = 0; i < _nEntries; ++i)
			{
				if (_pStack[i] && NStr::fg_StrCmpNoCase(_pStack[i], _Text.f_GetStr()) == 0)
					return true;
			}
			return false;
		}

		bool fg_EndsWithNoCase(char const *_pText, NStr::CStrNonTracked const &_Suffix) noexcept
		{
			// A null path has length 0, so it fails any non-empty suffix: ".cpp" matches
			// "src/Socket.CPP", but a call without a source file does not.
			mint TextLength = _pText ? mint(std::strlen(_pText)) : 0;
			mint SuffixLength = _Suffix.f_GetLen();
			if (TextLength < SuffixLength)
				return false;
			return NStr::fg_StrCmpNoCase(_pText + (TextLength - SuffixLength), _Suffix.f_GetStr()) == 0;
		}

		void fg_Offer(CLogger::CDestination const &_Destination, std::uint32_t _ThreadId, NTime::CTime const &_Time,
			std::uint32_t _Severity, char const *_pMessage, CLogger::CPerThread const &_PerThread, CSourceLocation const *_pLocation)
		{
			char const *const *pCategories = _PerThread.m_Categories.f_GetArray();
			mint nCategories = _PerThread.m_Categories.f_GetLen();
			char const *const *pCategories2 = _PerThread.m_Categories2.f_GetArray();
			mint nCategories2 = _PerThread.m_Categories2.f_GetLen();
			if (!_Destination.m_Filter.f_Accepts(_Severity, pCategories, nCategories, pCategories2, nCategories2, _pLocation))
				return;
			_Destination.m_fWriter(_Destination.m_pContext, _ThreadId, _Time, _Severity, _pMessage, pCategories, nCategories,
				pCategories2, nCategories2, _pLocation);
		}
	}

	CLogger::CFilter::CFilter(CFilter &&_Other) noexcept
		: m_SeverityMask(_Other.m_SeverityMask)
		, m_Category(std::move(_Other.m_Category))
		, m_Category2(std::move(_Other.m_Category2))
		, m_SourceSuffix(std::move(_Other.m_SourceSuffix))
	{
	}

	CLogger::CFilter &CLogger::CFilter::operator=(CFilter &&_Other) noexcept
	{
		m_SeverityMask = _Other.m_SeverityMask;
		m_Category = std::move(_Other.m_Category);
		m_Category2 = std::move(_Other.m_Category2);
		m_SourceSuffix = std::move(_Other.m_SourceSuffix);
		return *this;
	}

	bool CLogger::CFilter::f_Accepts(std::uint32_t _Severity, char const *const *_pCategories, mint _nCategories,
		char const *const *_pCategories2, mint _nCategories2, CSourceLocation const *_pLocation) const noexcept
	{
		// A zero mask accepts every severity, otherwise one shared bit is enough; each empty
		// criterion is skipped, so a default CFilter accepts everything.
		if (m_SeverityMask && !(m_SeverityMask & _Severity))
			return false;
		if (!m_Category.f_IsEmpty() && !fg_StackHolds(_pCategories, _nCategories, m_Category))
			return false;
		if (!m_Category2.f_IsEmpty() && !fg_StackHolds(_pCategories2, _nCategories2, m_Category2))
			return false;
		if (!m_SourceSuffix.f_IsEmpty() && !fg_EndsWithNoCase(_pLocation ? _pLocation->m_pFile : nullptr, m_SourceSuffix))
			return false;
		return true;
	}

	CLogger::CLogger(NTime::CClock *_pClock)
	{
		umint Size = sizeof(CDetails);
		void *pBlock = NMem::fg_Alloc(Size);
		if (!pBlock)
			DvkThrowNoCallStack(NException::CExceptionMemory, "Out of memory trying to allocate the logger");
		try
		{
			// A throwing constructor frees the block before rethrowing.
			mp_pDetails = new (pBlock) CDetails(_pClock);
		}
		catch (...)
		{
			NMem::fg_Free(pBlock);
			throw;
		}
	}

	CLogger::~CLogger()
	{
		mp_pDetails->~CDetails();
		NMem::fg_Free(mp_pDetails);
	}

	CLogger::CPerThread &CLogger::f_GetPerThread()
	{
		return mp_pDetails->m_PerThread.f_Get();
	}

	void CLogger::f_Log(CSourceLocation const &_Location, std::uint32_t _Severity, char const *_pMessage)
	{
		CDetails &Details = *mp_pDetails;
		// The logger's clock when given, else the global one; the local offset gives every writer
		// local time.
		NTime::CClock &Clock = Details.m_pClock ? *Details.m_pClock : NTime::fg_GetClock();
		NTime::CTime Time = Clock.f_GetTime();
		Time += Clock.f_GetLocalOffset();
		std::uint32_t ThreadId = GetCurrentThreadId();
		// A null message is logged as empty text, so no writer receives null.
		if (!_pMessage)
			_pMessage = "";

		CPerThread &PerThread = Details.m_PerThread.f_Get();
		// These destinations live in this thread's own state, so they are offered without the
		// lock, before the shared ones.
		for (mint i = 0; i < PerThread.m_Destinations.f_GetLen(); ++i)
			fg_Offer(PerThread.m_Destinations.f_GetArray()[i], ThreadId, Time, _Severity, _pMessage, PerThread, &_Location);

		NThread::TCScopeLock<NThread::TMutual> Lock(Details.m_Lock);
		// Indexed, since a writer may log again on this thread (the lock is recursive) or register a destination.
		for (mint i = 0; i < Details.m_Destinations.f_GetLen(); ++i)
			fg_Offer(Details.m_Destinations.f_GetArray()[i], ThreadId, Time, _Severity, _pMessage, PerThread, &_Location);
	}

	void CLogger::f_AddCallback(FLogWriter _fWriter, void *_pContext)
	{
		f_AddCallbackFiltered(_fWriter, _pContext, CFilter());
	}

	void CLogger::f_AddCallbackFiltered(FLogWriter _fWriter, void *_pContext, CFilter &&_Filter)
	{
		CDestination Destination;
		Destination.m_fWriter = _fWriter;
		Destination.m_pContext = _pContext;
		Destination.m_Filter = std::move(_Filter);
		// Only the insertion is locked, against an f_Log walking the list at the same time.
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		mp_pDetails->m_Destinations.f_Insert(std::move(Destination));
	}

	void CLogger::f_RemoveFileCallback()
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		auto &Destinations = mp_pDetails->m_Destinations;
		for (mint i = 0; i < Destinations.f_GetLen(); ++i)
		{
			// Matches on the writer alone, whatever its context, and removes only the first
			// CLogFile destination; the CLogFile itself stays wherever it is owned.
			if (Destinations.f_GetArray()[i].m_fWriter == &CLogFile::f_WriteLine)
			{
				Destinations.f_Remove(i, 1);
				return;
			}
		}
	}

	void CLogger::f_RemoveCallback(FLogWriter _fWriter, void *_pContext)
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		auto &Destinations = mp_pDetails->m_Destinations;
		// Walks backwards so that a removal does not skip the next entry; every destination with
		// this writer and context goes.
		for (mint i = Destinations.f_GetLen(); i-- > 0;)
		{
			auto const &Destination = Destinations.f_GetArray()[i];
			if (Destination.m_fWriter == _fWriter && Destination.m_pContext == _pContext)
				Destinations.f_Remove(i, 1);
		}
	}

	mint CLogger::f_GetDestinationCount() const
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		return mp_pDetails->m_Destinations.f_GetLen();
	}

	mint CLogger::f_GetOwnedFileCount() const
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		return mp_pDetails->m_OwnedFiles.f_GetLen();
	}

	CLogFile *CLogger::f_GetOwnedFile(mint _Index) const
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		auto &Files = mp_pDetails->m_OwnedFiles;
		// Any index outside the list, negative ones included, gives null.
		if (_Index < 0 || _Index >= Files.f_GetLen())
			return nullptr;
		return Files.f_GetArray()[_Index].f_Get();
	}

	void CLogger::f_SetConfigFileDirectory(NStr::CStrNonTracked const &_Directory)
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
		// Read when a File configuration line creates its CLogFile, so it must be set before
		// f_ReadConfig to take effect.
		mp_pDetails->m_ConfigFileDirectory = _Directory;
	}

	void CLogger::fs_DebugOutWriter(void *_pContext, std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2,
		mint _nCategories2, CSourceLocation const *_pLocation)
	{
	}

	bool CLogger::f_ReadConfig(NStr::CStrNonTracked const &_FileName)
	{
		try
		{
			// Anything of that name (a directory too) stops the search; reading a directory then fails below.
			NStr::CStrNonTracked Path = _FileName;
			// The name is tried as given first, then appended to the program's directory; when
			// neither exists, false is returned and nothing is added.
			if (_FileName.f_IsEmpty() || !NSys::NFile::fg_ExistsNonTracked(_FileName, 0x21))
			{
				Path = NFile::CFile::fs_GetProgramDirectoryNonTracked();
				Path += "/";
				Path += _FileName;
				if (_FileName.f_IsEmpty() || !NSys::NFile::fg_ExistsNonTracked(Path, 0x21))
					return false;
			}

			NStr::CStrNonTracked Text = NFile::CFile::fs_ReadStringFromFileNonTracked(Path);
			char const *pText = Text.f_GetStr();
			char const *pEnd = pText + Text.f_GetLen();
			while (pText < pEnd)
			{
				// Blanks, empty lines included, are skipped before each line starts.
				if (fg_IsConfigBlank(*pText))
				{
					++pText;
					continue;
				}
				char const *pLine = pText;
				// A line ends at the first "\n" or "\r"; the other half of a "\r\n" pair is
				// skipped as a blank on the next pass.
				while (pText < pEnd && *pText != '\n' && *pText != '\r')
					++pText;
				char const *pLineEnd = pText;

				char const *pColon = pLine;
				while (pColon < pLineEnd && *pColon != ':')
					++pColon;
				// The text before the first colon is the kind; a line without a colon is all kind
				// and has no values.
				NStr::CStrNonTracked Kind = fg_TrimmedField(pLine, pColon);
				CValues Values;
				// A blank value part gives an empty list, not one empty value.
				if (pColon < pLineEnd && !fg_TrimmedField(pColon + 1, pLineEnd).f_IsEmpty())
				{
					// Empty values keep their place: they count for the value positions.
					for (char const *pValue = pColon + 1;;)
					{
						// Every comma starts a new value: " app.log , Error|Warning, ,Net" gives
						// "app.log", "Error|Warning", "" and "Net".
						char const *pComma = pValue;
						while (pComma < pLineEnd && *pComma != ',')
							++pComma;
						Values.f_Insert(fg_TrimmedField(pValue, pComma));
						if (pComma >= pLineEnd)
							break;
						pValue = pComma + 1;
					}
				}
				// Unknown kinds are passed on as well; fp_AddConfigDestination adds nothing for
				// them.
				fp_AddConfigDestination(Kind, Values);
			}
			// True once the file was read, even if no line made a destination; an exception gives
			// false, and the destinations added so far stay.
			return true;
		}
		catch (NException::CExceptionBase const &)
		{
			return false;
		}
	}

	void CLogger::fp_AddConfigDestination(NStr::CStrNonTracked const &_Kind, CValues &_Values)
	{
		// Kinds compare without case. DebugOut's filter starts at value 0, and File's at value 1
		// because value 0 is the file name.
		if (NStr::fg_StrCmpNoCase(_Kind.f_GetStr(), "DebugOut") == 0)
		{
			f_AddCallbackFiltered(&fs_DebugOutWriter, nullptr, fp_ParseFilter(_Values, 0));
			return;
		}
		if (NStr::fg_StrCmpNoCase(_Kind.f_GetStr(), "File") == 0)
		{
			// Without a name there is nothing to open ("File:" and "File: ,Error" alike).
			if (_Values.f_IsEmpty() || _Values.f_GetArray()[0].f_IsEmpty())
				return;
			CFilter Filter = fp_ParseFilter(_Values, 1);
			// f_AddCallbackFiltered takes the lock again; the lock is recursive, so the owned file
			// and its destination appear to other threads together.
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_pDetails->m_Lock);
			// Owned before it is registered, so that no destination can point at a file nobody owns.
			auto &pFile = mp_pDetails->m_OwnedFiles.f_Insert(
				NPtr::fg_MakeUnique<CLogFile>(_Values.f_GetArray()[0], mp_pDetails->m_ConfigFileDirectory, mp_pDetails->m_pClock));
			CLogFile *pLogFile = pFile.f_Get();
			try
			{
				f_AddCallbackFiltered(&CLogFile::f_WriteLine, pLogFile, std::move(Filter));
			}
			catch (...)
			{
				// The file just inserted is the last one, and the lock still held means no other
				// insertion came between.
				mp_pDetails->m_OwnedFiles.f_Remove(mp_pDetails->m_OwnedFiles.f_GetLen() - 1, 1);
				throw;
			}
			return;
		}
	}

	CLogger::CFilter CLogger::fp_ParseFilter(CValues &_Values, mint _First)
	{
		CFilter Filter;
		mint nValues = _Values.f_GetLen();
		NStr::CStrNonTracked *pValues = _Values.f_GetArray();
		// Value _First is split at each "|", and every trimmed name's bits are ORed into the mask,
		// so "Error | Warning" accepts either severity.
		if (_First < nValues)
		{
			char const *pWord = pValues[_First].f_GetStr();
			for (;;)
			{
				char const *pBar = pWord;
				while (*pBar && *pBar != '|')
					++pBar;
				NStr::CStrNonTracked Word = fg_TrimmedField(pWord, pBar);
				Filter.m_SeverityMask |= fg_ParseSeverity(Word.f_GetStr());
				if (!*pBar)
					break;
				pWord = pBar + 1;
			}
		}
		// The next positions are category, second category and source suffix, moved out of
		// _Values. An empty value leaves its criterion off: "File: app.log, Error, , Net, .cpp"
		// filters on Error, the second category Net and ".cpp".
		if (_First + 1 < nValues && !pValues[_First + 1].f_IsEmpty())
			Filter.m_Category = std::move(pValues[_First + 1]);
		if (_First + 2 < nValues && !pValues[_First + 2].f_IsEmpty())
			Filter.m_Category2 = std::move(pValues[_First + 2]);
		if (_First + 3 < nValues && !pValues[_First + 3].f_IsEmpty())
			Filter.m_SourceSuffix = std::move(pValues[_First + 3]);
		return Filter;
	}
}
