#include "dravinkel/core/source/FrameworkRuntime.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"

#include <cpuid.h>

namespace NDvk
{
	constinit CFrameworkRuntime::CExitCallbacks CFrameworkRuntime::ms_ExitCallbacks;

	using NThread::TCScopeLock;
	using NThread::TMutual;

	CFrameworkRuntime::CFrameworkRuntime(bool _bIsLibrary) : m_bIsLibrary(_bIsLibrary)
	{
		// A library takes a host's manager when the process has one (the host fills its table; nothing happens when
		// the library's early start has done so already); otherwise, and in a program, the module's own is built.
		if (_bIsLibrary)
			NMem::fg_ModuleMemoryInit();
		else
			NMem::fg_MemManInit();
		NMem::fg_PublishCrossModuleMemMan();
	}

	CFrameworkRuntime::~CFrameworkRuntime()
	{
		fp_Delete(m_pWakeupTimer);
		// What lives on the non-tracked heap goes before the memory manager shuts down; the tracked rest after.
		m_ClassRegistry.f_Clear();
		m_EventLinkPool.f_Clear();
		fp_DeleteLogObjects();
		for (auto &Text : m_StartupTextsNonTracked)
			Text.f_Clear();
		m_ProgramDirectoryNonTracked.f_Clear();
		// A library gives a host's table back; its own manager ends here when it has no host.
		if (m_bIsLibrary)
			NMem::fg_ModuleMemoryTerm();
		else
			NMem::fg_MemManShutdown();
		fp_Delete(m_pClock);
		for (auto &Text : m_StartupTexts)
			Text.f_Clear();
		m_ProgramDirectory.f_Clear();
		m_ClockCallbacks.f_DeleteAll(
			[](CClockCallback *_pCallback)
			{
				_pCallback->~CClockCallback();
				NMem::fg_Free(_pCallback);
			});
		fp_Delete(m_pThreadPool);
		if (ms_ExitCallbacks.m_pRuntime == this)
			ms_ExitCallbacks.m_pRuntime = nullptr;
	}

	void CFrameworkRuntime::fp_DeleteLogObjects() noexcept
	{
		if (m_pLogger && m_fDeleteLogger)
			m_fDeleteLogger(m_pLogger);
		m_pLogger = nullptr;
		if (m_pDefaultLogFile && m_fDeleteLogFile)
			m_fDeleteLogFile(m_pDefaultLogFile);
		m_pDefaultLogFile = nullptr;
	}

	template <typename t_CService>
	t_CService *CFrameworkRuntime::fp_GetOrCreate(std::atomic<t_CService *> &_pService, TMutual &_Lock)
	{
		// The pointer is published with release after construction, so the lock-free read sees a whole object.
		if (t_CService *pService = _pService.load(std::memory_order_acquire))
			return pService;
		TCScopeLock<TMutual> Lock(_Lock);
		if (t_CService *pService = _pService.load(std::memory_order_relaxed))
			return pService;
		auto const &Hooks = ms_ServiceHooks<t_CService>;
		if (!Hooks.m_fCreate)
			return nullptr;
		t_CService *pService = Hooks.m_fCreate(); // a throw leaves the pointer null and releases the lock
		_pService.store(pService, std::memory_order_release);
		return pService;
	}

	template <typename t_CService>
	void CFrameworkRuntime::fp_Stop(std::atomic<t_CService *> &_pService) noexcept
	{
		t_CService *pService = _pService.load(std::memory_order_acquire);
		auto const &Hooks = ms_ServiceHooks<t_CService>;
		if (pService && Hooks.m_fStop)
			Hooks.m_fStop(pService);
	}

	template <typename t_CService>
	void CFrameworkRuntime::fp_Delete(std::atomic<t_CService *> &_pService) noexcept
	{
		t_CService *pService = _pService.exchange(nullptr, std::memory_order_acq_rel);
		auto const &Hooks = ms_ServiceHooks<t_CService>;
		if (pService && Hooks.m_fDelete)
			Hooks.m_fDelete(pService);
	}

	NConcurrency::CThreadPool *CFrameworkRuntime::f_GetThreadPool()
	{
		return fp_GetOrCreate(m_pThreadPool, m_ThreadPoolLock);
	}

	NTime::CWakeupTimer *CFrameworkRuntime::f_GetWakeupTimer()
	{
		return fp_GetOrCreate(m_pWakeupTimer, m_Lock);
	}

	NTime::CClock *CFrameworkRuntime::f_GetClock()
	{
		return fp_GetOrCreate(m_pClock, m_Lock);
	}

	int CFrameworkRuntime::f_Shutdown()
	{
		fp_Stop(m_pWakeupTimer);
		{
			TCScopeLock<TMutual> Lock(m_ThreadPoolLock);
			if (NConcurrency::CThreadPool *pPool = m_pThreadPool.load(std::memory_order_acquire))
			{
				// The workers may need the lock while they stop (a task asking for the pool), so it is not held
				// while they are stopped.
				m_ThreadPoolLock.f_Unlock();
				auto const &Hooks = ms_ServiceHooks<NConcurrency::CThreadPool>;
				if (Hooks.m_fStop)
					Hooks.m_fStop(pPool);
				m_ThreadPoolLock.f_Lock();
				if (m_pThreadPool.load(std::memory_order_relaxed) == pPool)
					fp_Delete(m_pThreadPool);
			}
		}
		return NMem::fg_MemManStopCleanup();
	}

	void CFrameworkRuntime::f_SetProgramDirectory(NStr::CStr const &_Directory)
	{
		m_ProgramDirectory = _Directory;
		if (_Directory.f_IsEmpty())
			m_ProgramDirectoryNonTracked.f_Clear();
		else
			m_ProgramDirectoryNonTracked = _Directory.f_GetStr();
	}


	void CFrameworkRuntime::f_SetLogObjects(NLog::CLogger *_pLogger, void (*_fDeleteLogger)(NLog::CLogger *),
		NLog::CLogFile *_pLogFile, void (*_fDeleteLogFile)(NLog::CLogFile *)) noexcept
	{
		m_pLogger = _pLogger;
		m_fDeleteLogger = _fDeleteLogger;
		m_pDefaultLogFile = _pLogFile;
		m_fDeleteLogFile = _fDeleteLogFile;
	}

	void CFrameworkRuntime::fp_ReleaseStartupState() noexcept
	{
		fp_DeleteLogObjects();
		for (auto &Text : m_StartupTexts)
			Text.f_Clear();
		for (auto &Text : m_StartupTextsNonTracked)
			Text.f_Clear();
		m_ProgramDirectory.f_Clear();
		m_ProgramDirectoryNonTracked.f_Clear();
		m_Arguments.f_Clear();
		m_CommandLine.f_Clear();
		m_ApplicationName.f_Clear();
		m_ReportAddress.f_Clear();
		m_ApplicationNameNonTracked.f_Clear();
		m_ReportAddressNonTracked.f_Clear();
		fp_Stop(m_pWakeupTimer);
	}

	void CFrameworkRuntime::f_SetApplicationInfo(
		NStr::CStr const &_ApplicationName, NStr::CStr const &_ReportAddress, std::int32_t _NoCrashUserInterface)
	{
		m_ApplicationName = _ApplicationName;
		m_ReportAddress = _ReportAddress;
		m_ApplicationNameNonTracked = _ApplicationName.f_IsEmpty() ? NStr::CStrNonTracked() : NStr::CStrNonTracked(_ApplicationName.f_GetStr());
		m_ReportAddressNonTracked = _ReportAddress.f_IsEmpty() ? NStr::CStrNonTracked() : NStr::CStrNonTracked(_ReportAddress.f_GetStr());
		m_NoCrashUserInterface = _NoCrashUserInterface;
	}

	// Command line

	namespace
	{
		bool fg_IsSeparator(char _Char)
		{
			return _Char == 8 || _Char == 9 || _Char == 10 || _Char == 13 || _Char == 32;
		}

		// Collects the characters of one argument, only when the caller wants them.
		class CArgumentWriter
		{
		public:
			explicit CArgumentWriter(NStr::CStr *_pArguments) : m_pArguments(_pArguments)
			{
			}

			void f_Add(char _Char)
			{
				if (m_pArguments)
					m_Current.f_AddStr(&_Char, 1);
				m_bEmpty = false;
			}

			// Stores the current argument (also an empty one) and starts the next.
			void f_Store()
			{
				if (m_pArguments)
				{
					m_pArguments[m_nArguments] = std::move(m_Current);
					m_Current.f_Clear();
				}
				++m_nArguments;
				m_bEmpty = true;
			}

			bool f_IsEmpty() const
			{
				return m_bEmpty;
			}

			mint f_GetCount() const
			{
				return m_nArguments;
			}

		private:
			NStr::CStr *m_pArguments;
			NStr::CStr m_Current;
			mint m_nArguments = 0;
			bool m_bEmpty = true;
		};
	}

	mint CFrameworkRuntime::fs_SplitCommandLine(char const *_pText, NStr::CStr *_pArguments)
	{
		enum class EMode
		{
			mc_Outside,
			mc_Double,
			mc_Single
		};
		CArgumentWriter Writer(_pArguments);
		EMode Mode = EMode::mc_Outside;
		char const *p = _pText ? _pText : "";
		// Blanks before the first argument separate nothing: they must not make an empty first argument (an
		// empty argument is written as "" or '').
		while (*p && fg_IsSeparator(*p))
			++p;
		while (*p)
		{
			char Char = *p++;
			switch (Mode)
			{
			case EMode::mc_Outside:
				if (fg_IsSeparator(Char))
				{
					Writer.f_Store();
					while (*p && fg_IsSeparator(*p))
						++p;
				}
				else if (Char == '"')
					Mode = EMode::mc_Double;
				else if (Char == '\'')
					Mode = EMode::mc_Single;
				else
					Writer.f_Add(Char);
				break;
			case EMode::mc_Double:
				if (Char == '"')
					Mode = EMode::mc_Outside;
				else if (Char == '\\' && (*p == '\\' || *p == '"'))
					Writer.f_Add(*p++);
				else if (Char == '\\' && *p == 'n')
				{
					Writer.f_Add('\n');
					++p;
				}
				else
					Writer.f_Add(Char);
				break;
			case EMode::mc_Single:
				if (Char == '\'')
					Mode = EMode::mc_Outside;
				else if (Char == '\\' && *p == '\'')
					Writer.f_Add(*p++);
				else
					Writer.f_Add(Char);
				break;
			}
		}
		if (!Writer.f_IsEmpty())
			Writer.f_Store();
		return Writer.f_GetCount();
	}

	void CFrameworkRuntime::f_SetCommandLine(NStr::CStr const &_CommandLine)
	{
		m_CommandLine = _CommandLine;
		mint nArguments = fs_SplitCommandLine(m_CommandLine.f_GetStr(), nullptr);
		m_Arguments.f_Clear();
		m_Arguments.f_SetLen(nArguments);
		if (nArguments)
			fs_SplitCommandLine(m_CommandLine.f_GetStr(), m_Arguments.f_GetArray());
	}

	// Clock callbacks

	CFrameworkRuntime::CClockCallback *CFrameworkRuntime::f_AddClockCallback(FClockCallback _fCallback)
	{
		umint Size = sizeof(CClockCallback);
		void *pMemory = NMem::fg_Alloc(Size);
		auto *pCallback = new (pMemory) CClockCallback{{}, std::move(_fCallback)};
		TCScopeLock<TMutual> Lock(m_ClockCallbackLock);
		m_ClockCallbacks.f_InsertLast(*pCallback);
		return pCallback;
	}

	void CFrameworkRuntime::f_RemoveClockCallback(CClockCallback *_pCallback) noexcept
	{
		if (!_pCallback)
			return;
		{
			TCScopeLock<TMutual> Lock(m_ClockCallbackLock);
			_pCallback->m_Link.f_Unlink();
		}
		_pCallback->~CClockCallback();
		NMem::fg_Free(_pCallback);
	}

	void CFrameworkRuntime::fp_CallClockCallbacks(
		NTime::CTime const &_OldTime, NTime::CTime const &_NewTime, NStr::CStr const &_Message) noexcept
	{
		TCScopeLock<TMutual> Lock(m_ClockCallbackLock);
		for (CClockCallback &Callback : m_ClockCallbacks)
		{
			if (Callback.m_fCallback.f_IsEmpty())
				continue;
			try
			{
				Callback.m_fCallback(_OldTime, _NewTime, _Message);
			}
			catch (...)
			{
				// The clock that reports cannot do anything about a failing listener; the others still hear it.
			}
		}
	}

	// Exit callbacks

	void CFrameworkRuntime::f_AddCallback(CExitCallbacks &_Registry, CExitRecord &_Record) noexcept
	{
		TCScopeLock<TMutual> Lock(*_Registry.m_Lock);
		_Registry.f_GetList().f_InsertLast(_Record);
	}

	void CFrameworkRuntime::f_RemoveCallback(CExitCallbacks &_Registry, CExitRecord &_Record) noexcept
	{
		TCScopeLock<TMutual> Lock(*_Registry.m_Lock);
		_Record.m_Link->f_Unlink();
	}

	void CFrameworkRuntime::fs_SortExitRecords(CExitRecord **_pRecords, CExitRecord **_pTemp, mint _nRecords) noexcept
	{
		constexpr mint c_RunLength = 8;
		for (mint Start = 0; Start < _nRecords; Start += c_RunLength)
		{
			mint End = Start + c_RunLength < _nRecords ? Start + c_RunLength : _nRecords;
			for (mint i = Start + 1; i < End; ++i)
			{
				CExitRecord *pRecord = _pRecords[i];
				mint j = i;
				// Strictly greater moves: equal priorities keep their order.
				for (; j > Start && _pRecords[j - 1]->m_Priority > pRecord->m_Priority; --j)
					_pRecords[j] = _pRecords[j - 1];
				_pRecords[j] = pRecord;
			}
		}
		CExitRecord **pSource = _pRecords;
		CExitRecord **pDest = _pTemp;
		for (mint Run = c_RunLength; Run < _nRecords; Run *= 2)
		{
			for (mint Start = 0; Start < _nRecords; Start += 2 * Run)
			{
				mint Middle = Start + Run < _nRecords ? Start + Run : _nRecords;
				mint End = Start + 2 * Run < _nRecords ? Start + 2 * Run : _nRecords;
				mint iLeft = Start;
				mint iRight = Middle;
				mint iOut = Start;
				while (iLeft < Middle && iRight < End)
				{
					// The left run wins ties, which keeps the sort stable.
					if (pSource[iRight]->m_Priority < pSource[iLeft]->m_Priority)
						pDest[iOut++] = pSource[iRight++];
					else
						pDest[iOut++] = pSource[iLeft++];
				}
				while (iLeft < Middle)
					pDest[iOut++] = pSource[iLeft++];
				while (iRight < End)
					pDest[iOut++] = pSource[iRight++];
			}
			std::swap(pSource, pDest);
		}
		if (pSource != _pRecords)
		{
			for (mint i = 0; i < _nRecords; ++i)
				_pRecords[i] = pSource[i];
		}
	}

	namespace
	{
		// Puts the list in ascending priority order. Without memory for the sort the order stays as registered:
		// every record still runs.
		void fg_SortExitList(CFrameworkRuntime::CExitList &_List)
		{
			mint nRecords = 0;
			for ([[maybe_unused]] auto &Record : _List)
				++nRecords;
			if (nRecords < 2)
				return;
			umint Size = umint(nRecords) * 2 * sizeof(void *);
			CFrameworkRuntime::CExitRecord **pRecords;
			try
			{
				pRecords = static_cast<CFrameworkRuntime::CExitRecord **>(NMem::fg_AllocNonTracked(Size));
			}
			catch (...)
			{
				return;
			}
			mint i = 0;
			for (auto &Record : _List)
				pRecords[i++] = &Record;
			CFrameworkRuntime::fs_SortExitRecords(pRecords, pRecords + nRecords, nRecords);
			for (i = 0; i < nRecords; ++i)
				_List.f_InsertLast(*pRecords[i]);
			NMem::fg_FreeNonTracked(pRecords);
		}
	}

	void CFrameworkRuntime::fs_RunExitCallbacks(CExitCallbacks &_Registry, mint _MinPriority) noexcept
	{
		bool bAll = _MinPriority == std::numeric_limits<mint>::min();
		{
			TCScopeLock<TMutual> Lock(*_Registry.m_Lock);
			fg_SortExitList(_Registry.f_GetList());
		}
		for (;;)
		{
			CExitRecord *pRecord = nullptr;
			{
				TCScopeLock<TMutual> Lock(*_Registry.m_Lock);
				CExitList &List = _Registry.f_GetList();
				// From the back; a record registered while the callbacks run lands at the end and runs next.
				for (CExitRecord *pCandidate = List.f_GetLast(); pCandidate; pCandidate = List.f_GetPrev(*pCandidate))
				{
					if (pCandidate->m_Priority >= _MinPriority)
					{
						pRecord = pCandidate;
						break;
					}
				}
				if (!pRecord)
					break;
				// Unlinked before its callback runs: a callback that does not unlink its record, or that throws,
				// must not make the loop call it again forever.
				pRecord->m_Link->f_Unlink();
			}
			if (!pRecord->m_fCallback)
				continue;
			try
			{
				pRecord->m_fCallback(*pRecord);
			}
			catch (...)
			{
				// Shutdown goes on with the other records.
			}
		}
		if (bAll)
		{
			_Registry.f_GetList().f_Clear();
			_Registry.m_Lock->f_CloseSemaphore();
		}
	}

	// Class registry of the module

	CRunTimeClassRegistry &fg_GetRunTimeClassRegistry()
	{
		CFrameworkRuntime *pRuntime = CFrameworkRuntime::fs_Get();
		if (!pRuntime)
			DvkThrow(NException::CException, "The framework run-time object is not running");
		return pRuntime->f_GetClassRegistry();
	}

	// Start-up helpers

	int fg_ModuleRegister(void const *)
	{
		return 1;
	}

	CCPUIDFeatures fg_CPU_ReadFeatures() noexcept
	{
		CCPUIDFeatures Features;
		unsigned int Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
		__cpuid(0, Eax, Ebx, Ecx, Edx);
		Features.m_HighestBasicLeaf = Eax;
		if (Eax >= 1)
		{
			__cpuid(1, Eax, Ebx, Ecx, Edx);
			Features.m_Leaf1EDX = Edx;
		}
		return Features;
	}

	bool fg_CPU_HasSSE2(CCPUIDFeatures const &_Features) noexcept
	{
		if (_Features.m_HighestBasicLeaf < 1)
			return false;
		constexpr std::uint32_t c_Required = (1u << 23) | (1u << 25) | (1u << 26); // MMX, SSE, SSE2
		return (_Features.m_Leaf1EDX & c_Required) == c_Required;
	}

	bool fg_CPU_HasSSE2() noexcept
	{
		return fg_CPU_HasSSE2(fg_CPU_ReadFeatures());
	}
}
