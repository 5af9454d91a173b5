#pragma once
// Helpers of the database-store tests: databases of both kinds built from a table of files, and whole trees read
// back through any file-system interface.
#include "projects/kexora/server/source/DatabaseCheckoutFS.h"
#include "projects/kexora/server/source/DatabaseStore.h"

#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/test/FileTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace NStoreTest
{
	using namespace NDvk;
	using NFileTest::fg_Std;
	using CManager = CKXS_Database_VirtualFSManager;
	using CCheckout = CKXS_Database_VirtualFSManager_Checkout;
	using CFiles = std::map<std::string, std::string>;

	inline NStr::CStr fg_Str(std::string const &_Text)
	{
		NStr::CStr Result;
		Result.f_SetStr(_Text.data(), mint(_Text.size()));
		return Result;
	}

	inline void fg_WriteFile(NFile::ICFileSystemInterface &_FS, std::string const &_Path, std::string const &_Bytes)
	{
		NStr::CStr Path = fg_Str(_Path);
		NStr::CStr Parent = NFile::CFile::fs_GetPath(Path);
		if (!Parent.f_IsEmpty())
			_FS.f_CreateDirectory(Parent);
		NContainer::TCVector<std::uint8_t> Data;
		Data.f_SetLen(mint(_Bytes.size()), true);
		if (!_Bytes.empty())
			std::memcpy(Data.f_GetArray(), _Bytes.data(), _Bytes.size());
		_FS.f_WriteFile(Data, Path);
	}

	inline std::string fg_ReadFile(NFile::ICFileSystemInterface &_FS, std::string const &_Path)
	{
		auto Data = _FS.f_ReadFile(fg_Str(_Path));
		return std::string(reinterpret_cast<char const *>(Data.f_GetArray()), size_t(Data.f_GetLen()));
	}

	// Every file below the interface's root by relative path, read through the interface.
	inline CFiles fg_ReadTree(NFile::ICFileSystemInterface &_FS)
	{
		CFiles Files;
		for (auto const &Path : _FS.f_FindFilesRelative(NStr::CStr("*"), NFile::EFileAttrib_File, true, false))
			Files[fg_Std(Path)] = fg_ReadFile(_FS, fg_Std(Path));
		return Files;
	}

	// A container file at _Path with the files (clusters of _ClusterSize bytes).
	inline void fg_MakeContainer(NStr::CStr const &_Path, CFiles const &_Files, std::uint64_t _ClusterSize = 4096)
	{
		NFile::CFile File;
		File.f_Open(_Path, NFile::EFileOpen_Read | NFile::EFileOpen_Write);
		NFile::CBinaryStreamFilePtr Stream(File);
		{
			NFile::CVirtualFS VirtualFS;
			VirtualFS.f_Create(Stream, _ClusterSize);
			NFile::CFileSystemInterface_VirtualFS FS(VirtualFS);
			for (auto const &[Path, Bytes] : _Files)
				fg_WriteFile(FS, Path, Bytes);
			VirtualFS.f_Flush();
		}
		File.f_Close(true);
	}

	// A directory database at _Path with the files.
	inline void fg_MakeDirectory(NStr::CStr const &_Path, CFiles const &_Files)
	{
		NFile::CFileSystemInterface_Disk Disk;
		Disk.f_CreateDirectory(_Path);
		for (auto const &[Path, Bytes] : _Files)
			fg_WriteFile(Disk, fg_Std(_Path) + "/" + Path, Bytes);
	}

	// Opens a database through a change-database check-out, as the backup does; false when the open fails.
	inline bool fg_Open(CManager &_Manager, NStr::CStr const &_Path, bool _bContainer,
		CManager::EOpenContainer _Open = CManager::EOpenContainer_ReadOnly)
	{
		CCheckout Checkout = _Manager.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_ChangeDatabase | CManager::ECheckoutFlag_Write);
		if (_bContainer)
			return Checkout.f_GetInternal()->f_OpenContainer(_Path, Checkout, _Open);
		return Checkout.f_GetInternal()->f_OpenDirectory(_Path, Checkout);
	}

	// The message of the CException the call throws; "<no exception>" otherwise.
	template <typename tf_FCall>
	std::string fg_Error(tf_FCall &&_fCall)
	{
		return NFileTest::fg_Message<NException::CException>(_fCall);
	}

	// The message and function text of the CException the call throws.
	template <typename tf_FCall>
	std::string fg_ErrorWithFunction(tf_FCall &&_fCall)
	{
		try
		{
			_fCall();
		}
		catch (NException::CException const &_Exception)
		{
			return fg_Std(_Exception.f_GetErrorStr()) + " @ " + _Exception.f_GetFunction();
		}
		return "<no exception>";
	}
}
