#include "projects/kexora/backupservice/source/BackupVirtualFS.h"

#include "projects/kexora/backupservice/source/BackupProgress.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/stream/source/BinaryStreamForward.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "projects/kexora/server/source/ContainerFileStream.h"
#include "projects/kexora/server/source/DatabaseStore.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NDvk;
using NStr::CStr;

namespace
{
	constexpr std::uint64_t mc_BackupClusterSize = 1024;
	constexpr std::uint32_t mc_AnyEntry = NFile::EFileAttrib_Directory | NFile::EFileAttrib_File;
	constexpr char const *mc_pTransactionLogName = "TransactionLog";
	constexpr char const *mc_pDatabaseName = "Database";
	// Backups that start together into one destination each take a name of their own millisecond.
	constexpr mint mc_MaxNamesTaken = 100;

	enum class ESourceKind
	{
		None,
		Container,
		Directory,
	};

	// A container file begins with "VRXFS"; anything shorter than 8 bytes is none.
	bool fg_IsContainerFile(CStr const &_Path)
	{
		NFile::CFile File;
		File.f_Open(_Path, NFile::EFileOpen_Read | NFile::EFileOpen_ShareRead);
		if (File.f_GetLength() < 8)
			return false;
		char Magic[5];
		File.f_Read(Magic, sizeof(Magic));
		return std::memcmp(Magic, "VRXFS", sizeof(Magic)) == 0;
	}

	ESourceKind fg_FindSource(CStr const &_DatabasePath, CStr &o_Source)
	{
		if (NSys::NFile::fg_Exists(_DatabasePath, NFile::EFileAttrib_File))
		{
			if (!fg_IsContainerFile(_DatabasePath))
			{
				DvkLog(NLog::ESeverity_Error, "Unable to read Zentaro database {}", _DatabasePath);
				return ESourceKind::None;
			}
			o_Source = _DatabasePath;
			return ESourceKind::Container;
		}
		if (NSys::NFile::fg_Exists(_DatabasePath, NFile::EFileAttrib_Directory))
		{
			o_Source = _DatabasePath;
			return ESourceKind::Directory;
		}
		CStr Converted = _DatabasePath + "Convert";
		if (NSys::NFile::fg_Exists(Converted, NFile::EFileAttrib_Directory))
		{
			o_Source = Converted;
			return ESourceKind::Directory;
		}
		DvkLog(NLog::ESeverity_Error, "No Zentaro database was found at {}", _DatabasePath);
		return ESourceKind::None;
	}

	// The system's reasons may span lines (one per entry that could not be deleted): a log entry keeps to one line.
	CStr fg_OneLine(CStr const &_Text)
	{
		std::string Result;
		std::string Piece;
		auto fEndPiece = [&]
		{
			if (Piece.empty())
				return;
			if (!Result.empty())
				Result += "; ";
			Result += Piece;
			Piece.clear();
		};
		for (char const *pChar = _Text.f_GetStr(), *pEnd = pChar + _Text.f_GetLen(); pChar != pEnd; ++pChar)
		{
			if (*pChar == '\r' || *pChar == '\n')
				fEndPiece();
			else
				Piece += *pChar;
		}
		fEndPiece();
		return CStr(Result.c_str());
	}

	void fg_DeleteIncompleteFolder(CStr const &_Folder)
	{
		if (!NSys::NFile::fg_Exists(_Folder, NFile::EFileAttrib_Directory))
			return;
		try
		{
			NFile::CFile::fs_DeleteDirectoryRecursive(_Folder, true);
		}
		catch (NFile::CExceptionFile const &_Exception)
		{
			DvkLog(NLog::ESeverity_Error, "Failed to delete incomplete backup directory {}, error reported was: {}", _Folder,
				fg_OneLine(_Exception.f_GetErrorStr()));
		}
	}

	// Takes the owner file of the folder in progress _WorkFolder (mc_BackupOwnerSuffix): Locked only when no other
	// run holds it.
	NFile::CLockFile::ELockResult fg_TakeOwnership(CStr const &_WorkFolder, NFile::CLockFile &o_Owner)
	{
		o_Owner.f_SetPath(_WorkFolder + mc_BackupOwnerSuffix, NFile::EFileOpen_Write | NFile::EFileOpen_Temporary);
		return o_Owner.f_Lock(0.0);
	}

	// An owner file is deleted by the system when its handle closes; a power loss leaves it on disk, beside the
	// published folder or none. One that no run holds and whose folder in progress is gone is swept (taking it
	// opens it to be deleted on close). A run holds its owner file before it makes the folder: a held one stays.
	void fg_DeleteStaleOwnerFiles(CStr const &_Destination)
	{
		CStr const Pattern = NFile::CFile::fs_AppendPath(_Destination, CStr("*.VersionControl") + mc_BackupInProgressSuffix + mc_BackupOwnerSuffix);
		for (auto const &OwnerFile : NFile::CFile::fs_FindFiles(Pattern, NFile::EFileAttrib_File, false, false))
		{
			CStr const WorkFolder = OwnerFile.f_Left(OwnerFile.f_GetLen() - mint(std::strlen(mc_BackupOwnerSuffix)));
			if (NSys::NFile::fg_Exists(WorkFolder, mc_AnyEntry))
				continue;
			NFile::CLockFile Owner;
			if (fg_TakeOwnership(WorkFolder, Owner) != NFile::CLockFile::ELockResult_Locked)
				continue;
			DvkLog(NLog::ESeverity_Info, "Deleting owner file {} left by an interrupted backup", OwnerFile);
		}
	}

	// A run killed while it copied leaves its folder under the in-progress name; it never was a backup. A folder
	// whose owner file another run holds is that run's backup being written (a second service backing up into the
	// same destination), and stays.
	void fg_DeleteInterruptedFolders(CStr const &_Destination)
	{
		if (!NSys::NFile::fg_Exists(_Destination, NFile::EFileAttrib_Directory))
			return;
		fg_DeleteStaleOwnerFiles(_Destination);
		// Only names the run itself gives: an administrator's own folder is none of its business.
		CStr const Pattern = NFile::CFile::fs_AppendPath(_Destination, CStr("*.VersionControl") + mc_BackupInProgressSuffix);
		for (auto const &Folder : NFile::CFile::fs_FindFiles(Pattern, NFile::EFileAttrib_Directory, false, false))
		{
			// Held while the folder goes, so that no run starting now takes it for its own either.
			NFile::CLockFile Owner;
			switch (fg_TakeOwnership(Folder, Owner))
			{
			case NFile::CLockFile::ELockResult_Locked:
				DvkLog(NLog::ESeverity_Info, "Deleting incomplete backup directory {} left by an interrupted backup", Folder);
				fg_DeleteIncompleteFolder(Folder);
				break;
			case NFile::CLockFile::ELockResult_Busy:
				break;
			default:
				DvkLog(NLog::ESeverity_Warning, "Incomplete backup directory {} is left as it is: its owner file {} cannot be opened", Folder,
					Owner.f_GetPath());
				break;
			}
		}
	}

	// Logs a backup that could not be put on disk whole at Error level and hands the line on for the administrator's
	// mail: it will not go away by itself.
	void fg_ReportFailure(CStr const &_Line, CStr *o_pWriteFailure)
	{
		DvkLog(NLog::ESeverity_Error, "{}", _Line);
		if (o_pWriteFailure)
			*o_pWriteFailure = _Line;
	}

	// The same for a write the system refused. A system that wrote only part of a piece gives no reason of its own: a
	// full disk shows in the space left.
	void fg_ReportWriteFailure(CStr const &_Head, CStr const &_Directory, CStr const &_Reason, CStr *o_pWriteFailure)
	{
		CStr Reason = fg_OneLine(_Reason);
		try
		{
			Reason = NStr::fg_Format("{} ({} bytes free on the volume)", Reason, NSys::NFile::fg_GetFreeSpace(_Directory));
		}
		catch (NException::CException const &)
		{
		}
		fg_ReportFailure(NStr::fg_Format("{}, error reported was: {}", _Head, Reason), o_pWriteFailure);
	}

	// Sits on the container's stream and keeps the first failure of the stream or the file under it. Only such an
	// error is the container's own, whichever of the engine's calls met it (a read may first write a block back to
	// make room), and the engine may have put its own words on it by the time it leaves the copy.
	class CContainerWatch final : public NStream::CBinaryStreamForward
	{
	public:
		explicit CContainerWatch(NStream::CBinaryStreamDefault &_Inner) : CBinaryStreamForward(_Inner)
		{
		}
		// The first failure's reason; empty while there was none.
		CStr const &f_GetFailure() const
		{
			return mp_Failure;
		}

		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			fp_Watch([&] { mp_Inner.f_FeedBytes(_pData, _nBytes); });
		}
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			fp_Watch([&] { mp_Inner.f_ConsumeBytes(_pData, _nBytes); });
		}
		void f_Flush(bool _bCacheOnly) override
		{
			fp_Watch([&] { mp_Inner.f_Flush(_bCacheOnly); });
		}
		void f_SetLength(mint _Length) override
		{
			fp_Watch([&] { mp_Inner.f_SetLength(_Length); });
		}

	private:
		template <typename tf_FCall>
		void fp_Watch(tf_FCall &&_fCall)
		{
			try
			{
				_fCall();
			}
			catch (NException::CException const &_Exception)
			{
				if (mp_Failure.f_IsEmpty())
					mp_Failure = _Exception.f_GetErrorStr();
				throw;
			}
		}

		CStr mp_Failure;
	};

	class CDiskContainerFile final : public ICKXBackupService_ContainerFile
	{
	public:
		void f_Close(NFile::CFile &_File) override
		{
			_File.f_Close(true);
		}
	};

	// Formats the container on _Stream, copies the opened store's whole tree into it and flushes the engine and the
	// stream. False when the copy was refused or stopped; errors are thrown.
	bool fg_FillContainer(CKXS_Database_VirtualFSManager &_Store, NStream::CBinaryStreamDefault &_Stream, CKXBackupService_BackupProgress &_Progress)
	{
		{
			NFile::CVirtualFS VirtualFS;
			VirtualFS.f_Create(_Stream, mc_BackupClusterSize);
			NFile::CFileSystemInterface_VirtualFS Destination(VirtualFS);
			{
				auto Checkout = _Store.f_Checkout(CStr(), 0);
				if (!Checkout.f_GetInterface()->f_CopyTree(CStr(), Destination, NFile::EFileSystemCopyFlag_ClearMarker, &fg_BackupFilter, &_Progress, nullptr))
					return false;
			}
			VirtualFS.f_Flush();
		}
		// The engine's detach may still write; the stream's own destructor would swallow a failure of that.
		_Stream.f_Flush(false);
		return true;
	}

	// Copies the opened store's whole tree into a new container file, then flushes and closes it. True only when
	// the copy ran to its end and every byte reached the file; o_Copied: the bytes copied.
	bool fg_CopyDatabase(CKXS_Database_VirtualFSManager &_Store, CStr const &_ContainerPath, std::int32_t _LogIntervalSeconds,
		std::atomic<std::uint8_t> const &_bStop, CKXBackupService_ContainerSeams const &_Seams, std::int64_t &o_Copied, CStr *o_pWriteFailure)
	{
		NFile::CFile File;
		// The container stream gathers the engine's cluster-sized pieces into large blocks; the file's own cache
		// would only sit between.
		File.f_Open(_ContainerPath, NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_NoCache);
		CKXBackupService_BackupProgress Progress(_LogIntervalSeconds, _bStop);
		bool bCopied = false;
		CStr Failure;
		{
			CKXS_ContainerFileStream ContainerFile(File);
			std::unique_ptr<NStream::CBinaryStreamDefault> pWrapped = _Seams.m_pStreamWrap ? _Seams.m_pStreamWrap->f_Wrap(ContainerFile) : nullptr;
			CContainerWatch Watch(pWrapped ? *pWrapped : ContainerFile);
			try
			{
				bCopied = fg_FillContainer(_Store, Watch, Progress);
			}
			catch (NException::CException const &)
			{
				// Reading the source failed: the tick's handlers take it.
				if (Watch.f_GetFailure().f_IsEmpty())
					throw;
			}
			// Even a failure the engine went on after leaves a container that cannot be trusted.
			Failure = Watch.f_GetFailure();
		}
		o_Copied = Progress.f_GetTotal();
		if (Failure.f_IsEmpty() && bCopied)
		{
			CDiskContainerFile DiskFile;
			ICKXBackupService_ContainerFile &ContainerFile = _Seams.m_pFile ? *_Seams.m_pFile : DiskFile;
			try
			{
				ContainerFile.f_Close(File);
			}
			catch (NException::CException const &_Exception)
			{
				Failure = _Exception.f_GetErrorStr();
			}
		}
		if (Failure.f_IsEmpty())
			return bCopied;
		fg_ReportWriteFailure(NStr::fg_Format("Failed to write backup database {}", _ContainerPath), NFile::CFile::fs_GetPath(_ContainerPath), Failure,
			o_pWriteFailure);
		return false;
	}

	// The transaction log's copy: stops at the next piece once the worker's stop flag is set, as the database's
	// copy does (a log of many gigabytes would otherwise hold a stop, and the system's shut-down, for minutes).
	class CTransactionLogProgress final : public NFile::ICFileSystemCopyProgress
	{
	public:
		explicit CTransactionLogProgress(std::atomic<std::uint8_t> const &_bStop) : mp_bStop(_bStop)
		{
		}
		bool f_Step(mint _Bytes) override
		{
			mp_Total += _Bytes;
			return mp_bStop.load(std::memory_order_relaxed) == 0;
		}
		void f_Begin(mint) override
		{
		}
		void f_End() override
		{
			if (mp_bStop.load(std::memory_order_relaxed))
				DvkLog(NLog::ESeverity_Info, "Transaction log copy aborted after {nt32} bytes copied.", mp_Total);
		}

	private:
		std::atomic<std::uint8_t> const &mp_bStop;
		std::int64_t mp_Total = 0;
	};

	// Copies the transaction log into the folder's "TransactionLog"; false after a failure or a stop. A full
	// destination takes the road of a container that could not be written; a source that cannot be read is logged
	// alone.
	bool fg_CopyTransactionLog(CStr const &_TransactionLogPath, CStr const &_Folder, std::atomic<std::uint8_t> const &_bStop, CStr *o_pWriteFailure)
	{
		CStr const Destination = NFile::CFile::fs_AppendPathStr(_Folder, mc_pTransactionLogName);
		CStr const Head = NStr::fg_Format("Failed to copy transaction log file from {} to {}", _TransactionLogPath, Destination);
		try
		{
			CTransactionLogProgress Progress(_bStop);
			return NFile::CFile::fs_CopyFileContents(_TransactionLogPath, Destination, Progress);
		}
		catch (NFile::CExceptionFileDiskFull const &_Exception)
		{
			fg_ReportWriteFailure(Head, _Folder, _Exception.f_GetErrorStr(), o_pWriteFailure);
		}
		catch (NFile::CExceptionFile const &_Exception)
		{
			DvkLog(NLog::ESeverity_Error, "{}, error reported was: {}", Head, fg_OneLine(_Exception.f_GetErrorStr()));
		}
		return false;
	}

	// o_Parts: the names of the files the run put into the folder.
	bool fg_BackupInto(CStr const &_Folder, CStr const &_Source, ESourceKind _Kind, CStr const &_TransactionLogPath, std::int32_t _LogIntervalSeconds,
		std::atomic<std::uint8_t> const &_bStop, CKXBackupService_ContainerSeams const &_Seams, std::int64_t &o_Copied,
		std::vector<char const *> &o_Parts, CStr *o_pWriteFailure)
	{
		if (NSys::NFile::fg_Exists(_TransactionLogPath, mc_AnyEntry))
		{
			if (!fg_CopyTransactionLog(_TransactionLogPath, _Folder, _bStop, o_pWriteFailure))
				return false;
			o_Parts.push_back(mc_pTransactionLogName);
		}

		CKXS_Database_VirtualFSManager Store;
		{
			auto Checkout = Store.f_Checkout(CStr(), CKXS_Database_VirtualFSManager::ECheckoutFlag_ChangeDatabase | CKXS_Database_VirtualFSManager::ECheckoutFlag_Write);
			auto &Internal = *Checkout.f_GetInternal();
			bool bOpened = _Kind == ESourceKind::Container ? Internal.f_OpenContainer(_Source, Checkout) : Internal.f_OpenDirectory(_Source, Checkout);
			if (!bOpened)
			{
				DvkLog(NLog::ESeverity_Error, "Unable to read database {}", _Source);
				return false;
			}
		}
		o_Parts.push_back(mc_pDatabaseName);
		return fg_CopyDatabase(Store, NFile::CFile::fs_AppendPathStr(_Folder, mc_pDatabaseName), _LogIntervalSeconds, _bStop, _Seams, o_Copied,
			o_pWriteFailure);
	}

	// Whether every file the run put into the folder is still there: a program that took the folder for a leftover
	// may have deleted what it could (a file held open stays), and such a folder must never carry a dated name.
	bool fg_HasAllParts(CStr const &_WorkFolder, std::vector<char const *> const &_Parts, CStr *o_pWriteFailure)
	{
		for (char const *pPart : _Parts)
		{
			if (NSys::NFile::fg_Exists(NFile::CFile::fs_AppendPathStr(_WorkFolder, pPart), NFile::EFileAttrib_File))
				continue;
			fg_ReportFailure(NStr::fg_Format("Backup directory {} lost its {} before the backup was finished: the backup is not kept", _WorkFolder, pPart),
				o_pWriteFailure);
			return false;
		}
		return true;
	}

	// Picks the folder's dated name and takes its owner file, before the folder exists, so that another run's sweep
	// never finds the folder unowned. A name another run holds (two runs in one millisecond) gives way to the next.
	// Throws CException when the destination or the owner file cannot be made.
	void fg_ClaimFolder(CStr const &_Destination, NFile::CLockFile &o_Owner, CStr &o_Folder, CStr &o_WorkFolder)
	{
		CStr Taken;
		for (mint nTaken = 0;;)
		{
			CStr const Name = fg_FormatBackupFolderName();
			if (Name == Taken)
				continue;
			o_Folder = NFile::CFile::fs_AppendPath(_Destination, Name);
			o_WorkFolder = o_Folder + mc_BackupInProgressSuffix;
			NSys::NFile::fg_CreateDirectoryHelper(_Destination);
			NFile::CLockFile::ELockResult const Result = fg_TakeOwnership(o_WorkFolder, o_Owner);
			if (Result == NFile::CLockFile::ELockResult_Locked && !NSys::NFile::fg_Exists(o_Folder, mc_AnyEntry))
				return;
			if (Result != NFile::CLockFile::ELockResult_Locked && Result != NFile::CLockFile::ELockResult_Busy)
				DvkThrow(NException::CException, NStr::fg_Format("The owner file {} cannot be created: {}", o_Owner.f_GetPath(), o_Owner.f_GetRefusal()));
			if (++nTaken == mc_MaxNamesTaken)
				DvkThrow(NException::CException, NStr::fg_Format("{} names in a row were taken by other backups", nTaken));
			o_Owner.f_Unlock();
			Taken = Name;
		}
	}

	// Gives the finished folder its dated name; a rename within one volume is all or nothing.
	bool fg_Publish(CStr const &_WorkFolder, CStr const &_Folder, CStr *o_pWriteFailure)
	{
		try
		{
			NSys::NFile::fg_Rename(_WorkFolder, _Folder);
			return true;
		}
		catch (NException::CException const &_Exception)
		{
			fg_ReportWriteFailure(NStr::fg_Format("Failed to rename backup directory {} to {}", _WorkFolder, _Folder), NFile::CFile::fs_GetPath(_Folder),
				_Exception.f_GetErrorStr(), o_pWriteFailure);
			return false;
		}
	}
}

CStr fg_FormatBackupFolderName(NTime::CTime const &_LocalTime)
{
	NTime::CCalendarFields const Fields = NTime::fg_TimeToCalendar(_LocalTime);
	mint Milliseconds = mint(std::round(Fields.m_Fraction * 1000.0));
	if (Milliseconds > 999)
		Milliseconds = 999;
	return NStr::fg_Format("{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0}.VersionControl", Fields.m_Year, Fields.m_Month,
		Fields.m_DayOfMonth, Fields.m_Hour, Fields.m_Minute, Fields.m_Second, Milliseconds);
}

CStr fg_FormatBackupFolderName()
{
	return fg_FormatBackupFolderName(NTime::fg_GetLocalNow());
}

bool fg_BackupFilter(CStr const &_Path)
{
	return !(_Path == "Lost&Found" || _Path == "LastVCBackup");
}

bool fg_BackupVirtualFS(CStr const &_DatabasePath, CStr const &_TransactionLogPath, CStr const &_Destination, std::int32_t _LogIntervalSeconds,
	std::atomic<std::uint8_t> const &_bStop, CKXBackupService_ContainerSeams const &_Seams, CStr *o_pWriteFailure)
{
	CStr Source;
	ESourceKind Kind = fg_FindSource(_DatabasePath, Source);
	if (Kind == ESourceKind::None)
		return false;

	fg_DeleteInterruptedFolders(_Destination);
	NFile::CLockFile Owner;
	CStr Folder;
	CStr WorkFolder;
	try
	{
		fg_ClaimFolder(_Destination, Owner, Folder, WorkFolder);
		NSys::NFile::fg_CreateDirectoryHelper(WorkFolder);
	}
	catch (NException::CException const &_Exception)
	{
		DvkLog(NLog::ESeverity_Error, "Failed to create backup destination directory {}, error reported was: {}", WorkFolder,
			fg_OneLine(_Exception.f_GetErrorStr()));
		return false;
	}

	bool bResult;
	std::int64_t Copied = 0;
	std::vector<char const *> Parts;
	try
	{
		bResult = fg_BackupInto(WorkFolder, Source, Kind, _TransactionLogPath, _LogIntervalSeconds, _bStop, _Seams, Copied, Parts, o_pWriteFailure);
	}
	catch (...)
	{
		// The error goes on to the tick; the half-written folder goes now.
		fg_DeleteIncompleteFolder(WorkFolder);
		throw;
	}
	bResult = bResult && fg_HasAllParts(WorkFolder, Parts, o_pWriteFailure) && fg_Publish(WorkFolder, Folder, o_pWriteFailure);
	if (bResult)
		CKXBackupService_BackupProgress::fs_LogCompleted(Copied);
	else
		fg_DeleteIncompleteFolder(WorkFolder);
	// The owner file goes with its handle, once the folder has its dated name or is gone.
	return bResult;
}
