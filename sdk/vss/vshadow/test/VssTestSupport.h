/*
 * Test doubles for the shadow-copy requester. Plain CTestWriter and CTestComponent records are
 * wrapped in COM objects that answer writer-metadata, component and file-descriptor queries from
 * those records. CTestRequester installs a requester API whose backup-components factory is handed
 * a setup holding these objects. Each query builds a fresh object or string from the stored
 * record. The records are copied when the objects are constructed, so later edits to the caller's
 * vectors are not seen. Small helpers find a free drive letter, the Windows directory and its
 * drive root, and list a directory.
 */
#pragma once
// Writer metadata objects described by plain records, for driving the requester's writer selection, and small
// helpers of the shadow-copy tests.
#include "sdk/vss/vshadow/source/vss_requester_standin.h"
#include "sdk/vss/vshadow/source/vssclient.h"

#include <cwchar>
#include <string>
#include <vector>

namespace NVssTest
{
	// A drive letter from Q on that names no drive; 0 when all are taken.
	inline char fg_FreeDriveLetter()
	{
		// GetLogicalDrives sets bit 0 for A, bit 1 for B and so on, so Letter - 'A' is the bit to
		// test; for 'Q' that is bit 16.
		DWORD Drives = GetLogicalDrives();
		for (char Letter = 'Q'; Letter <= 'Y'; ++Letter)
		{
			if (!(Drives & (1u << (Letter - 'A'))))
				return Letter;
		}
		return 0;
	}

	// The Windows directory, and the root ("X:\") of the drive that holds it.
	inline std::wstring fg_WindowsDirectory()
	{
		std::wstring Windows(MAX_PATH, L'\0');
		// GetWindowsDirectoryW returns the length without the terminator, so the resize trims the
		// padding. On failure it returns 0 and the result is an empty string.
		Windows.resize(GetWindowsDirectoryW(&Windows[0], MAX_PATH));
		return Windows;
	}
	inline std::wstring fg_WindowsDriveRoot()
	{
		// std::size(L"X:\\") is 4 including the terminator, so the first 3 characters are kept:
		// "C:\Windows" gives "C:\".
		return fg_WindowsDirectory().substr(0, std::size(L"X:\\") - 1);
	}

	// The names in a directory, "." and ".." left out.
	inline std::vector<std::wstring> fg_ListDirectory(std::wstring const &_Directory)
	{
		std::vector<std::wstring> Names;
		WIN32_FIND_DATAW Found;
		// A directory that cannot be opened yields an empty list rather than an error. Names come
		// in the order FindNextFileW returns them.
		HANDLE hFind = FindFirstFileW((_Directory + L"\\*").c_str(), &Found);
		if (hFind == INVALID_HANDLE_VALUE)
			return Names;
		do
		{
			if (wcscmp(Found.cFileName, L".") && wcscmp(Found.cFileName, L".."))
				Names.push_back(Found.cFileName);
		} while (FindNextFileW(hFind, &Found));
		FindClose(hFind);
		return Names;
	}

	// Record of one component. An empty m_LogicalPath is reported as a null logical path, and the
	// three path lists become the file, database and log descriptors.
	struct CTestComponent
	{
		std::wstring m_LogicalPath;
		std::wstring m_Name;
		bool m_bSelectable = true;
		std::vector<std::wstring> m_Files;
		std::vector<std::wstring> m_Databases;
		std::vector<std::wstring> m_Logs;
		VSS_COMPONENT_TYPE m_Type = VSS_CT_FILEGROUP;
	};

	// Record of one writer. It reports no include files, only m_ExcludeFiles and m_Components.
	struct CTestWriter
	{
		GUID m_InstanceId;
		GUID m_WriterId;
		std::wstring m_Name;
		std::vector<CTestComponent> m_Components;
		std::vector<std::wstring> m_ExcludeFiles;
	};

	// The string is allocated by SysAllocString and belongs to whoever receives it, to be released
	// with SysFreeString.
	inline BSTR fg_Bstr(std::wstring const &_Text)
	{
		return SysAllocString(_Text.c_str());
	}

	// Describes every path as the whole tree under it: filespec "*", recursive, with no alternate
	// location and an empty backup-type mask.
	class CTestFiledesc final : public TCComObject<IVssWMFiledesc>
	{
	public:
		explicit CTestFiledesc(std::wstring _Path)
			: m_Path(std::move(_Path))
		{
		}
		HRESULT STDMETHODCALLTYPE GetPath(BSTR *o_pPath) override
		{
			*o_pPath = fg_Bstr(m_Path);
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetFilespec(BSTR *o_pSpec) override
		{
			*o_pSpec = fg_Bstr(L"*");
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetRecursive(boolean *o_pbRecursive) override
		{
			*o_pbRecursive = true;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetAlternateLocation(BSTR *o_pLocation) override
		{
			*o_pLocation = nullptr;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetBackupTypeMask(DWORD *o_pMask) override
		{
			*o_pMask = 0;
			return S_OK;
		}

	private:
		std::wstring m_Path;
	};

	class CTestComponentObject final : public TCComObject<IVssWMComponent>
	{
	public:
		explicit CTestComponentObject(CTestComponent const &_Component)
			: m_Component(_Component)
		{
		}
		HRESULT STDMETHODCALLTYPE GetComponentInfo(PVSSCOMPONENTINFO *o_ppInfo) override
		{
			// Value-initialised, so fields not set below read as zero; the dependency count among
			// them means no dependencies are announced.
			auto *pInfo = new VSS_COMPONENTINFO{};
			pInfo->type = m_Component.m_Type;
			pInfo->bstrLogicalPath = m_Component.m_LogicalPath.empty() ? nullptr : fg_Bstr(m_Component.m_LogicalPath);
			pInfo->bstrComponentName = fg_Bstr(m_Component.m_Name);
			pInfo->bSelectable = m_Component.m_bSelectable;
			pInfo->cFileCount = UINT(m_Component.m_Files.size());
			pInfo->cDatabases = UINT(m_Component.m_Databases.size());
			pInfo->cLogFiles = UINT(m_Component.m_Logs.size());
			*o_ppInfo = pInfo;
			return S_OK;
		}
		// Pairs with GetComponentInfo: frees the two strings it allocated, then the struct it made
		// with new.
		HRESULT STDMETHODCALLTYPE FreeComponentInfo(PVSSCOMPONENTINFO _pInfo) override
		{
			SysFreeString(_pInfo->bstrLogicalPath);
			SysFreeString(_pInfo->bstrComponentName);
			delete _pInfo;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetFile(UINT _i, IVssWMFiledesc **o_ppFile) override
		{
			return fp_Get(m_Component.m_Files, _i, o_ppFile);
		}
		HRESULT STDMETHODCALLTYPE GetDatabaseFile(UINT _i, IVssWMFiledesc **o_ppFile) override
		{
			return fp_Get(m_Component.m_Databases, _i, o_ppFile);
		}
		HRESULT STDMETHODCALLTYPE GetDatabaseLogFile(UINT _i, IVssWMFiledesc **o_ppFile) override
		{
			return fp_Get(m_Component.m_Logs, _i, o_ppFile);
		}
		HRESULT STDMETHODCALLTYPE GetDependency(UINT, IVssWMDependency **) override
		{
			return E_NOTIMPL;
		}

	private:
		static HRESULT fp_Get(std::vector<std::wstring> const &_Paths, UINT _i, IVssWMFiledesc **o_ppFile)
		{
			// An index past the end returns E_INVALIDARG and leaves *o_ppFile unwritten; with an
			// empty list every index fails.
			if (_i >= _Paths.size())
				return E_INVALIDARG;
			*o_ppFile = new CTestFiledesc(_Paths[_i]);
			return S_OK;
		}
		CTestComponent m_Component;
	};

	// Answers writer-metadata queries from one CTestWriter as a user-data writer of source type
	// other, with no include files, no alternate-location mappings and no XML form.
	class CTestWriterMetadata final : public TCComObject<IVssExamineWriterMetadata>
	{
	public:
		explicit CTestWriterMetadata(CTestWriter const &_Writer)
			: m_Writer(_Writer)
		{
		}
		HRESULT STDMETHODCALLTYPE GetIdentity(VSS_ID *o_pInstance, VSS_ID *o_pWriter, BSTR *o_pName, VSS_USAGE_TYPE *o_pUsage, VSS_SOURCE_TYPE *o_pSource) override
		{
			*o_pInstance = m_Writer.m_InstanceId;
			*o_pWriter = m_Writer.m_WriterId;
			*o_pName = fg_Bstr(m_Writer.m_Name);
			*o_pUsage = VSS_UT_USERDATA;
			*o_pSource = VSS_ST_OTHER;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetFileCounts(UINT *o_pnInclude, UINT *o_pnExclude, UINT *o_pnComponents) override
		{
			*o_pnInclude = 0;
			*o_pnExclude = UINT(m_Writer.m_ExcludeFiles.size());
			*o_pnComponents = UINT(m_Writer.m_Components.size());
			return S_OK;
		}
		// The include count is reported as 0, so every index is out of range.
		HRESULT STDMETHODCALLTYPE GetIncludeFile(UINT, IVssWMFiledesc **) override
		{
			return E_INVALIDARG;
		}
		HRESULT STDMETHODCALLTYPE GetExcludeFile(UINT _i, IVssWMFiledesc **o_ppFile) override
		{
			if (_i >= m_Writer.m_ExcludeFiles.size())
				return E_INVALIDARG;
			*o_ppFile = new CTestFiledesc(m_Writer.m_ExcludeFiles[_i]);
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetComponent(UINT _i, IVssWMComponent **o_ppComponent) override
		{
			if (_i >= m_Writer.m_Components.size())
				return E_INVALIDARG;
			*o_ppComponent = new CTestComponentObject(m_Writer.m_Components[_i]);
			return S_OK;
		}
		// Restore is reported as restore-if-not-there, with no service, no user procedure, no
		// writer involvement and zero mappings. This matches GetAlternateLocationMapping failing
		// for any index.
		HRESULT STDMETHODCALLTYPE GetRestoreMethod(VSS_RESTOREMETHOD_ENUM *o_pMethod, BSTR *o_pService, BSTR *o_pUserProcedure,
			VSS_WRITERRESTORE_ENUM *o_pRestore, boolean *o_pbReboot, UINT *o_pnMappings) override
		{
			*o_pMethod = VSS_RME_RESTORE_IF_NOT_THERE;
			*o_pService = nullptr;
			*o_pUserProcedure = nullptr;
			*o_pRestore = VSS_WRE_NEVER;
			*o_pbReboot = false;
			*o_pnMappings = 0;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetAlternateLocationMapping(UINT, IVssWMFiledesc **) override
		{
			return E_INVALIDARG;
		}
		HRESULT STDMETHODCALLTYPE GetBackupSchema(DWORD *o_pMask) override
		{
			*o_pMask = 0;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetDocument(IXMLDOMDocument **) override
		{
			return E_NOTIMPL;
		}
		HRESULT STDMETHODCALLTYPE SaveAsXML(BSTR *) override
		{
			return E_NOTIMPL;
		}
		HRESULT STDMETHODCALLTYPE LoadFromXML(BSTR) override
		{
			return E_NOTIMPL;
		}

	private:
		CTestWriter m_Writer;
	};

	// A stand-in set up with writers and statuses, installed as the source of backup components objects while it
	// lives.
	class CTestRequester
	{
	public:
		// Wraps each record in a metadata object and points the setup's added-component list at
		// m_Added. It then installs, through VssSetRequesterApiForTest, an API whose factory reads
		// the setup through ms_pSetup.
		explicit CTestRequester(std::vector<CTestWriter> const &_Writers)
		{
			for (auto const &Writer : _Writers)
				m_Setup.m_Writers.push_back(new CTestWriterMetadata(Writer));
			m_Setup.m_pAdded = &m_Added;
			// fs_Create is a plain function pointer with no context, so the setup is reached
			// through this static. A second live CTestRequester would replace it, so only one
			// should exist at a time.
			ms_pSetup = &m_Setup;
			m_Api.m_pCreateBackupComponents = &fs_Create;
			m_Api.m_pFreeSnapshotProperties = &VssFreeStandInSnapshotProperties;
			VssSetRequesterApiForTest(&m_Api);
		}
		~CTestRequester()
		{
			// The API is uninstalled and the static cleared before the writers are released, so
			// fs_Create hands out nothing that refers to released writers.
			VssSetRequesterApiForTest(nullptr);
			ms_pSetup = nullptr;
			for (auto *pWriter : m_Setup.m_Writers)
				pWriter->Release();
		}
		// Copying is removed because the destructor releases the writer objects and the installed
		// API points at this instance's setup.
		CTestRequester(CTestRequester const &) = delete;
		CTestRequester &operator=(CTestRequester const &) = delete;

		CVssStandInSetup m_Setup;
		// Reachable from m_Setup through m_pAdded, so it must live as long as m_Setup does.
		std::vector<CVssStandInComponentAdded> m_Added;

	private:
		static HRESULT WINAPI fs_Create(IVssBackupComponents **o_ppBackup)
		{
			return VssCreateStandInBackupComponents(o_ppBackup, ms_pSetup);
		}
		static inline CVssStandInSetup *ms_pSetup = nullptr;
		CVssRequesterApi m_Api;
	};
}
