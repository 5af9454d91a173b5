#pragma once
// NDvk::NLog::CLogger: the framework log. Messages with a severity and a source location come from any thread and
// are offered, in order of registration, to a list of destinations (log files, the debugger output, writer
// callbacks that other code registers), each behind its own filter. The module's run-time object owns the one
// logger of the module (LogSetup.h).
//
// Destinations are called under the logger's recursive lock, so lines of different threads never interleave inside
// one destination and a writer may itself log on the same thread. Lists and per-thread records live on the
// non-tracked heap, so logging does not show up in tracked allocations.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>

namespace NDvk::NTime
{
	class CClock;
}

namespace NDvk::NLog
{
	class CLogFile;

	// Where a message comes from: the source path and the line of the log call.
	struct CSourceLocation
	{
		char const *m_pFile;
		std::int32_t m_Line;
	};

	// One destination's writer: (context, Windows thread id of the logging thread, local time of the call, severity,
	// message (UTF-8), category stack, second category stack (element pointer and count, innermost last), source
	// location). Called under the logger's lock.
	using FLogWriter = void (*)(void *_pContext, std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2,
		mint _nCategories2, CSourceLocation const *_pLocation);

	class CLogger
	{
	public:
		// Which messages a destination takes. Every empty field accepts anything; texts compare without regard to
		// case. Moved, never copied: the source's texts are taken over and it is left empty.
		class CFilter
		{
		public:
			CFilter() noexcept = default;
			CFilter(CFilter &&_Other) noexcept;
			CFilter &operator=(CFilter &&_Other) noexcept;
			CFilter(CFilter const &) = delete;
			CFilter &operator=(CFilter const &) = delete;

			// Mask, then category, second category and source-file suffix.
			bool f_Accepts(std::uint32_t _Severity, char const *const *_pCategories, mint _nCategories,
				char const *const *_pCategories2, mint _nCategories2, CSourceLocation const *_pLocation) const noexcept;

			// 0 accepts every severity.
			std::uint32_t m_SeverityMask = 0;
			// Must equal one entry of the thread's category stack.
			NStr::CStrNonTracked m_Category;
			NStr::CStrNonTracked m_Category2;
			// The location's source path must end with it.
			NStr::CStrNonTracked m_SourceSuffix;
		};

		struct CDestination
		{
			FLogWriter m_fWriter = nullptr;
			// Handed back to the writer: the CLogFile of a file destination, null for the debugger output.
			void *m_pContext = nullptr;
			CFilter m_Filter;
		};

		// One thread's record, created on the thread's first log call. The stacks hold texts the record does not own.
		struct CPerThread
		{
			NContainer::TCVector<char const *, NMem::CAllocator_NonTrackedHeap> m_Categories;
			NContainer::TCVector<char const *, NMem::CAllocator_NonTrackedHeap> m_Categories2;
			// Offered every message of this thread before the logger's destinations, without the lock.
			NContainer::TCVector<CDestination, NMem::CAllocator_NonTrackedHeap> m_Destinations;
		};

		class CDetails;

		// No destinations. Times come from _pClock, or from the process's global clock when null.
		explicit CLogger(NTime::CClock *_pClock = nullptr);
		// Deletes (closes) the log files made from the configuration file.
		~CLogger();
		CLogger(CLogger const &) = delete;
		CLogger &operator=(CLogger const &) = delete;

		// Logs one message (UTF-8) to every destination whose filter accepts it. A writer's exception leaves here
		// after the lock is released; later destinations miss that message.
		void f_Log(CSourceLocation const &_Location, std::uint32_t _Severity, char const *_pMessage);
		template <typename t_CStrTraits>
		void f_Log(CSourceLocation const &_Location, std::uint32_t _Severity, NStr::TCStr<t_CStrTraits> const &_Message)
		{
			f_Log(_Location, _Severity, _Message.f_GetStr());
		}

		// Appends a destination that receives every message.
		void f_AddCallback(FLogWriter _fWriter, void *_pContext);
		// Appends a destination behind a filter (moved in).
		void f_AddCallbackFiltered(FLogWriter _fWriter, void *_pContext, CFilter &&_Filter);
		// Removes the first log-file destination, if any. The CLogFile itself stays with its owner.
		void f_RemoveFileCallback();
		// Removes every destination with this writer and context; once it returns the writer is not called with that
		// context any more (a call in progress on another thread has ended: writers run under the lock).
		void f_RemoveCallback(FLogWriter _fWriter, void *_pContext);

		// Registers the destinations of a configuration file: the name as given when something exists there, else
		// the name beside the program. False when no file was found or it could not be read or parsed (destinations
		// of the lines before a failure stay).
		bool f_ReadConfig(NStr::CStrNonTracked const &_FileName);
		// Where configured log files are written; empty (the default) is the application-data directory.
		void f_SetConfigFileDirectory(NStr::CStrNonTracked const &_Directory);

		// Destinations registered with the logger, and log files it owns.
		mint f_GetDestinationCount() const;
		mint f_GetOwnedFileCount() const;
		CLogFile *f_GetOwnedFile(mint _Index) const;
		// The calling thread's record (created when missing).
		CPerThread &f_GetPerThread();

		// The writer of the debugger-output destination: accepts every line and writes nothing.
		static void fs_DebugOutWriter(void *_pContext, std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
			char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2,
			mint _nCategories2, CSourceLocation const *_pLocation);

	private:
		using CValues = NContainer::TCVector<NStr::CStrNonTracked, NMem::CAllocator_NonTrackedHeap>;

		// One configuration line: "DebugOut" (filter from value 0), "File" (name, then the filter from value 1);
		// other kinds are ignored.
		void fp_AddConfigDestination(NStr::CStrNonTracked const &_Kind, CValues &_Values);
		// Severity words joined by "|", category, second category, source-file suffix, from _First on.
		static CFilter fp_ParseFilter(CValues &_Values, mint _First);

		CDetails *mp_pDetails;
	};
}
