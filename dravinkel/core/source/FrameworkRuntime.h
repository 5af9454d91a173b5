#pragma once
// The framework's per-module run-time object. The platform object derives from it, lives in static storage and is
// constructed by the platform start-up before any static initialiser runs. It holds the command line and its
// arguments, the class registry, the event-link pool and lock, the wake-up timer, the thread pool (created on
// first use), the clock and the clock callbacks. Beside it, a static registry of exit records lets framework
// statics arrange their destruction at shutdown.
//
// The thread pool, the wake-up timer, the clock and the log objects are built by libraries above this one. Each of
// those libraries hands its create/stop/delete operations to the run-time object (fs_SetServiceHooks) before the
// service is first requested; the run-time object decides when they run and under which lock.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/NeverDestroyed.h"
#include "dravinkel/core/source/ObjectPool.h"
#include "dravinkel/core/source/RuntimeClass.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Mutual.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace NDvk
{
	namespace NConcurrency
	{
		class CThreadPool;
	}
	namespace NTime
	{
		class CTime;
		class CClock;
		class CWakeupTimer;
	}
	namespace NLog
	{
		class CLogger;
		class CLogFile;
	}

	// What the run-time object needs of a service whose type is built above it. Unset operations are skipped;
	// without m_fCreate the service is never created.
	template <typename t_CService>
	struct TCRuntimeServiceHooks
	{
		t_CService *(*m_fCreate)() = nullptr;      // allocates (non-tracked heap) and constructs; may throw
		void (*m_fStop)(t_CService *) = nullptr;   // stops the service's threads and waits for them
		void (*m_fDelete)(t_CService *) = nullptr; // destroys and frees
	};

	class CFrameworkRuntime
	{
	public:
		// An exit record, owned by whoever registers it (usually a static of its own). Destroying a record leaves
		// it registered: a library's static destructors run before the exit callbacks, which still need the records
		// of those statics. An owner that goes away for good before the exit callbacks removes its record first.
		struct CExitRecord
		{
			std::atomic<umint> m_Flags{0}; // bit 0: the owning static is initialised and registered
			TCNeverDestroyed<NContainer::TCSentinelList<>::CLink> m_Link; // see above
			mint m_Priority = 0;
			void (*m_fCallback)(CExitRecord &_Record) = nullptr;
		};
		using CExitList = NContainer::TCSentinelList<CExitRecord, &CExitRecord::m_Link>;

		// The exit-callback registry: the singleton pointer, the list of exit records and its lock. The module's
		// registry is constant-initialised, so it is usable before any static initialiser has run.
		class CExitCallbacks
		{
		public:
			constexpr CExitCallbacks() noexcept = default;
			CExitCallbacks(CExitCallbacks const &) = delete;
			CExitCallbacks &operator=(CExitCallbacks const &) = delete;

			// The list; the caller holds m_Lock.
			CExitList &f_GetList() noexcept
			{
				if (!m_bListReady)
				{
					new (m_ListStorage) CExitList();
					m_bListReady = true;
				}
				return *std::launder(reinterpret_cast<CExitList *>(m_ListStorage));
			}

			CFrameworkRuntime *m_pRuntime = nullptr;
			// Never destroyed, like the list: the exit callbacks take it after the static destructors have run.
			TCNeverDestroyed<NThread::TMutual> m_Lock;

		private:
			// Never destroyed: statics may still unregister after the module's static destructors have run.
			alignas(CExitList) unsigned char m_ListStorage[sizeof(CExitList)] = {};
			bool m_bListReady = false;
		};

		static constexpr mint mc_DefaultExitPriority = 128;

		using FClockCallback = NFunction::TCFunction<void(NTime::CTime const &_OldTime, NTime::CTime const &_NewTime, NStr::CStr const &_Message)>;
		// A clock-callback record on the tracked heap.
		struct CClockCallback
		{
			NContainer::TCSentinelList<>::CLink m_Link;
			FClockCallback m_fCallback;
		};

		// Clears every member, sets up the pools and the class registry, initialises the memory manager and, last,
		// publishes it to other modules. _bIsLibrary: the module is a library loaded into another program.
		explicit CFrameworkRuntime(bool _bIsLibrary);
		virtual ~CFrameworkRuntime();
		CFrameworkRuntime(CFrameworkRuntime const &) = delete;
		CFrameworkRuntime &operator=(CFrameworkRuntime const &) = delete;

		// The module's run-time object, null before the platform start-up has set it.
		static CFrameworkRuntime *fs_Get() noexcept { return ms_ExitCallbacks.m_pRuntime; }
		// Called by the platform start-up.
		static void fs_SetSingleton(CFrameworkRuntime *_pRuntime) noexcept { ms_ExitCallbacks.m_pRuntime = _pRuntime; }

		// Hands a service's operations to every run-time object of the module.
		template <typename t_CService>
		static void fs_SetServiceHooks(TCRuntimeServiceHooks<t_CService> const &_Hooks) noexcept
		{
			ms_ServiceHooks<t_CService> = _Hooks;
		}

		// Command line and arguments.

		// Stores the text (after the program name) and splits it into the argument vector.
		void f_SetCommandLine(NStr::CStr const &_CommandLine);
		NStr::CStr const &f_GetCommandLine() const noexcept { return m_CommandLine; }
		NContainer::TCVector<NStr::CStr> const &f_GetArguments() const noexcept { return m_Arguments; }
		// Splits _pText into arguments: separators 8, 9, 10, 13, 32; double quotes with \\, \" and \n escapes; single
		// quotes with \'; blanks before the first argument are skipped. Writes them to _pArguments when not null;
		// returns their number.
		static mint fs_SplitCommandLine(char const *_pText, NStr::CStr *_pArguments);

		// Filled by the platform start-up.
		void f_SetVirtualMachine(std::uint32_t _bIsVirtualMachine, char const *_pName) noexcept
		{
			m_VirtualMachine.m_bIsVirtualMachine = _bIsVirtualMachine;
			m_VirtualMachine.m_pName = _pName;
		}
		bool f_IsVirtualMachine() const noexcept { return m_VirtualMachine.m_bIsVirtualMachine != 0; }
		char const *f_GetVirtualMachineName() const noexcept { return m_VirtualMachine.m_pName; }
		bool f_IsLibrary() const noexcept { return m_bIsLibrary; }

		// The application's name and crash-report address, each kept as given and as a non-tracked copy (an empty
		// text clears the copy), and the no-crash-user-interface setting (not 0: crash reports and the watchdog
		// show nothing and ask nothing). Read by the log, the crash handling and the watchdog.
		void f_SetApplicationInfo(NStr::CStr const &_ApplicationName, NStr::CStr const &_ReportAddress, std::int32_t _NoCrashUserInterface);
		NStr::CStr const &f_GetApplicationName() const noexcept { return m_ApplicationName; }
		NStr::CStrNonTracked const &f_GetApplicationNameNonTracked() const noexcept { return m_ApplicationNameNonTracked; }
		NStr::CStrNonTracked const &f_GetReportAddressNonTracked() const noexcept { return m_ReportAddressNonTracked; }
		std::int32_t f_GetNoCrashUserInterface() const noexcept { return m_NoCrashUserInterface; }
		// Raised by one by each start-up of the module.
		mint f_RaiseStartCount() noexcept { return ++m_StartCount; }
		mint f_GetStartCount() const noexcept { return m_StartCount; }

		// The program directory, kept by the platform start-up (with a non-tracked copy when not empty).
		void f_SetProgramDirectory(NStr::CStr const &_Directory);
		NStr::CStr const &f_GetProgramDirectory() const noexcept { return m_ProgramDirectory; }

		// The user count: the log set-up counts one, the framework shut-down drops it and tears the object down only
		// when it reaches 0. f_RemoveUser returns the count after.
		mint f_AddUser() noexcept { return m_UserCount.fetch_add(1) + 1; }
		mint f_RemoveUser() noexcept { return m_UserCount.fetch_sub(1) - 1; }
		mint f_GetUserCount() const noexcept { return m_UserCount.load(); }

		// Services.

		// The thread pool, created on the first request (null when no thread pool is linked into the module or its
		// allocation returned nothing). A failing construction leaves none and propagates.
		NConcurrency::CThreadPool *f_GetThreadPool();
		// The wake-up timer, created on the first request; null when none is linked in.
		NTime::CWakeupTimer *f_GetWakeupTimer();
		// The clock, created on the first request; null when none is linked in.
		NTime::CClock *f_GetClock();
		// Stops the wake-up timer's thread (waiting for it), stops and destroys the thread pool when there is one,
		// and stops the memory manager's cleanup threads, whose result it returns. Run by the module shutdown.
		int f_Shutdown();

		// Registers a function called with (old time, new time, message) when the clock re-anchors itself or
		// switches to its safe timer; the record stays until f_RemoveClockCallback.
		CClockCallback *f_AddClockCallback(FClockCallback _fCallback);
		void f_RemoveClockCallback(CClockCallback *_pCallback) noexcept;
		// Calls every clock callback, in registration order, under the clock-callback lock. A callback that throws
		// does not stop the others; nothing is thrown.
		void fp_CallClockCallbacks(NTime::CTime const &_OldTime, NTime::CTime const &_NewTime, NStr::CStr const &_Message) noexcept;

		// The class registry and the event links of the aggregate events.
		CRunTimeClassRegistry &f_GetClassRegistry() noexcept { return m_ClassRegistry; }
		NThread::TMutual &f_GetEventLinkLock() noexcept { return m_EventLinkLock; }
		NPrivate::CObjectPool &f_GetEventLinkPool() noexcept { return m_EventLinkPool; }

		// The log objects made by the log set-up; the run-time object owns them from here on and destroys them
		// with the given operations in fp_ReleaseStartupState.
		void f_SetLogObjects(NLog::CLogger *_pLogger, void (*_fDeleteLogger)(NLog::CLogger *), NLog::CLogFile *_pLogFile,
			void (*_fDeleteLogFile)(NLog::CLogFile *)) noexcept;
		NLog::CLogger *f_GetLogger() const noexcept { return m_pLogger; }
		NLog::CLogFile *f_GetDefaultLogFile() const noexcept { return m_pDefaultLogFile; }
		// Destroys the logger and then the default log file, releases the start-up texts, the program directory,
		// the arguments and the command line, then stops the wake-up timer's thread and waits for it.
		void fp_ReleaseStartupState() noexcept;

		// Exit-callback registry.

		static CExitCallbacks &fs_GetExitCallbacks() noexcept { return ms_ExitCallbacks; }
		// Under the registry's lock: unlinks the record if it is linked and appends it at the end.
		static void f_AddCallback(CExitCallbacks &_Registry, CExitRecord &_Record) noexcept;
		// Under the registry's lock: unlinks the record if it is linked.
		static void f_RemoveCallback(CExitCallbacks &_Registry, CExitRecord &_Record) noexcept;
		// First use of a framework static: under _Lock, when bit 0 of the record's flags is clear, runs
		// _fConstruct, sets the callback and the priority, registers the record, issues a full barrier and sets bit 0.
		template <typename tf_FConstruct>
		static void fs_RegisterStatic(CExitRecord &_Record, NThread::TMutual &_Lock, void (*_fCallback)(CExitRecord &),
			tf_FConstruct &&_fConstruct, mint _Priority = mc_DefaultExitPriority, CExitCallbacks &_Registry = ms_ExitCallbacks);
		// Sorts the records stably by ascending priority, then calls them from the back, each unlinked before its
		// callback runs. With the default _MinPriority every record runs, and afterwards the registry's lock
		// handle is closed and the list left empty; otherwise only records of at least _MinPriority run.
		static void fs_RunExitCallbacks(
			CExitCallbacks &_Registry = ms_ExitCallbacks, mint _MinPriority = std::numeric_limits<mint>::min()) noexcept;
		// The stable sort of the exit records: runs of eight by insertion, then pairwise merges of doubling runs.
		// _pTemp has room for _nRecords pointers.
		static void fs_SortExitRecords(CExitRecord **_pRecords, CExitRecord **_pTemp, mint _nRecords) noexcept;

	protected:
		template <typename t_CService>
		static inline constinit TCRuntimeServiceHooks<t_CService> ms_ServiceHooks{};
		static CExitCallbacks ms_ExitCallbacks;

		template <typename t_CService>
		t_CService *fp_GetOrCreate(std::atomic<t_CService *> &_pService, NThread::TMutual &_Lock);
		template <typename t_CService>
		void fp_Stop(std::atomic<t_CService *> &_pService) noexcept;
		template <typename t_CService>
		void fp_Delete(std::atomic<t_CService *> &_pService) noexcept;
		// The logger first, then the default log file.
		void fp_DeleteLogObjects() noexcept;

		NStr::CStr m_CommandLine;
		NContainer::TCVector<NStr::CStr> m_Arguments;
		struct
		{
			std::uint32_t m_bIsVirtualMachine = 0;
			char const *m_pName = nullptr; // constant text, null when unknown
		} m_VirtualMachine;
		mint m_StartCount = 0;
		std::atomic<mint> m_UserCount{0};
		NThread::TMutual m_Lock; // general lock; the operations here do not take it except to create a service
		CRunTimeClassRegistry m_ClassRegistry;
		NThread::TMutual m_EventLinkLock;
		NPrivate::CObjectPool m_EventLinkPool;
		std::atomic<NTime::CWakeupTimer *> m_pWakeupTimer{nullptr};
		NThread::TMutual m_ThreadPoolLock;
		std::atomic<NConcurrency::CThreadPool *> m_pThreadPool{nullptr};
		NStr::CStr m_StartupTexts[5];
		NStr::CStrNonTracked m_StartupTextsNonTracked[2];
		bool m_bIsLibrary = false;
		NThread::TMutual m_ClockCallbackLock;
		NContainer::TCSentinelList<CClockCallback, &CClockCallback::m_Link> m_ClockCallbacks;
		NStr::CStr m_ProgramDirectory;
		NStr::CStrNonTracked m_ProgramDirectoryNonTracked;
		NLog::CLogger *m_pLogger = nullptr;
		void (*m_fDeleteLogger)(NLog::CLogger *) = nullptr;
		NLog::CLogFile *m_pDefaultLogFile = nullptr;
		void (*m_fDeleteLogFile)(NLog::CLogFile *) = nullptr;
		std::atomic<NTime::CClock *> m_pClock{nullptr};
		NStr::CStr m_ApplicationName;
		NStr::CStr m_ReportAddress;
		NStr::CStrNonTracked m_ApplicationNameNonTracked;
		NStr::CStrNonTracked m_ReportAddressNonTracked;
		std::int32_t m_NoCrashUserInterface = 0;
	};

	// The module's run-time object (null before the platform start-up).
	inline CFrameworkRuntime *fg_GetFrameworkRuntime() noexcept
	{
		return CFrameworkRuntime::fs_Get();
	}

	// The registration hook called by the start-up, the memory manager's initialisation and the program's main
	// function (with the program's module records); does nothing and returns 1.
	int fg_ModuleRegister(void const *_pModuleRecord = nullptr);

	// The processor's identification words that the processor check reads.
	struct CCPUIDFeatures
	{
		std::uint32_t m_HighestBasicLeaf = 0; // EAX of leaf 0
		std::uint32_t m_Leaf1EDX = 0;         // EDX of leaf 1 (0 when leaf 1 is not available)
	};
	// Reads them from the processor.
	CCPUIDFeatures fg_CPU_ReadFeatures() noexcept;
	// True when MMX, SSE and SSE2 (bits 23, 25 and 26 of leaf 1's EDX) are all present; false when leaf 1 does not
	// exist. The start-up refuses to run without them.
	bool fg_CPU_HasSSE2(CCPUIDFeatures const &_Features) noexcept;
	bool fg_CPU_HasSSE2() noexcept;

	namespace NSys
	{
		// The platform start-up reaches the processor check here.
		using ::NDvk::fg_CPU_HasSSE2;
	}

	template <typename tf_FConstruct>
	void CFrameworkRuntime::fs_RegisterStatic(CExitRecord &_Record, NThread::TMutual &_Lock, void (*_fCallback)(CExitRecord &),
		tf_FConstruct &&_fConstruct, mint _Priority, CExitCallbacks &_Registry)
	{
		if (_Record.m_Flags.load(std::memory_order_acquire) & 1)
			return;
		NThread::TCScopeLock<NThread::TMutual> Lock(_Lock);
		if (_Record.m_Flags.load(std::memory_order_relaxed) & 1)
			return;
		_fConstruct();
		_Record.m_fCallback = _fCallback;
		_Record.m_Priority = _Priority;
		_Record.m_Link->f_Unlink();
		f_AddCallback(_Registry, _Record);
		std::atomic_thread_fence(std::memory_order_seq_cst);
		_Record.m_Flags.fetch_or(1, std::memory_order_release);
	}
}
