/*
 * Reads each writer's metadata from the backup components object into VssWriter, VssComponent and
 * VssFileDescriptor records, and later checks the writers' status against that list.
 * GatherWriterMetadata runs the gather, then InitializeWriterMetadata walks the writers. Each
 * writer reads its identity, its excluded files and its components, and each component reads its
 * file, database and log declarations with the volumes they lie on. After a writer's components
 * are all read, fg_MarkTopLevel compares their full paths. CheckSelectedWriterStatus matches
 * status entries to m_writerList by instance id, so the metadata must be gathered first.
 */
#include "sdk/vss/vshadow/source/vssclient.h"

namespace
{
	// A BSTR returned by a metadata call, freed when it goes out of scope.
	class CBstr
	{
	public:
		CBstr() = default;
		~CBstr()
		{
			SysFreeString(m_p);
		}
		CBstr(CBstr const &) = delete;
		CBstr &operator=(CBstr const &) = delete;
		// Handing out the address of m_p lets a CBstr be passed directly as a BSTR* out parameter;
		// copying is deleted so no two objects free the same string.
		BSTR *operator&()
		{
			return &m_p;
		}
		std::wstring Text() const
		{
			return BSTR2WString(m_p);
		}

	private:
		BSTR m_p = nullptr;
	};

	// Appends a descriptor's volume unless an equal one (ignoring case) is there.
	void fg_AddVolume(std::vector<std::wstring> &io_Volumes, std::wstring const &_Volume)
	{
		if (!ContainsNoCase(io_Volumes, _Volume))
			io_Volumes.push_back(_Volume);
	}

	// Appends the _Count file declarations that _fGet(i, &pFile) hands out one by one.
	template <typename tf_CGet>
	void fg_AddDescriptors(std::vector<VssFileDescriptor> &io_Descriptors, UINT _Count, tf_CGet &&_fGet)
	{
		for (UINT i = 0; i < _Count; ++i)
		{
			CComPtrVss<IVssWMFiledesc> pFile;
			// CheckCom throws on a failed call, and the descriptors appended before it stay in
			// io_Descriptors.
			CheckCom(_fGet(i, &pFile.p));
			VssFileDescriptor Descriptor;
			Descriptor.Initialize(pFile.p);
			io_Descriptors.push_back(std::move(Descriptor));
		}
	}

	// Every component is top-level unless another component of its writer is its ancestor.
	void fg_MarkTopLevel(std::vector<VssComponent> &io_Components)
	{
		for (auto &Component : io_Components)
		{
			// IsAncestorOf needs a strictly shorter path, so comparing a component with itself
			// never clears the flag, and two components with equal full paths leave each other
			// top-level.
			Component.isTopLevel = true;
			for (auto const &Other : io_Components)
			{
				if (Other.IsAncestorOf(Component))
					Component.isTopLevel = false;
			}
		}
	}
}

void VssClient::GatherWriterMetadata()
{
	// Cleared before the gather, so if fp_StartAndWait throws, no writers of an earlier gather
	// remain.
	m_writerList.clear();
	fp_StartAndWait(&IVssBackupComponents::GatherWriterMetadata);
	InitializeWriterMetadata();
}

void VssClient::InitializeWriterMetadata()
{
	UINT nWriters = 0;
	CheckCom(m_pVssObject->GetWriterMetadataCount(&nWriters));
	m_writerList.clear();
	for (UINT i = 0; i < nWriters; ++i)
	{
		VSS_ID InstanceId = GUID_NULL;
		CComPtrVss<IVssExamineWriterMetadata> pMetadata;
		CheckCom(m_pVssObject->GetWriterMetadata(i, &InstanceId, &pMetadata.p));
		VssWriter Writer;
		Writer.Initialize(pMetadata.p);
		m_writerList.push_back(std::move(Writer));
	}
}

void VssWriter::Initialize(IVssExamineWriterMetadata *_pMetadata)
{
	VSS_ID InstanceId = GUID_NULL;
	VSS_ID WriterId = GUID_NULL;
	CBstr WriterName;
	VSS_USAGE_TYPE Usage = VSS_UT_UNDEFINED;
	VSS_SOURCE_TYPE Source = VSS_ST_UNDEFINED;
	CheckCom(_pMetadata->GetIdentity(&InstanceId, &WriterId, &WriterName, &Usage, &Source));

	VSS_RESTOREMETHOD_ENUM Method = VSS_RME_UNDEFINED;
	CBstr Service;
	VSS_WRITERRESTORE_ENUM WriterRestore = VSS_WRE_UNDEFINED;
	CBstr UserProcedure;
	boolean bRebootRequired = false;
	UINT nMappings = 0;
	CheckCom(_pMetadata->GetRestoreMethod(&Method, &Service, &UserProcedure, &WriterRestore, &bRebootRequired, &nMappings));

	name = WriterName.Text();
	// Ids are kept as Guid2WString text, lowercase in braces, so matching them later, as
	// CheckSelectedWriterStatus does, is plain string equality.
	id = Guid2WString(WriterId);
	instanceId = Guid2WString(InstanceId);

	UINT nIncludeFiles = 0, nExcludeFiles = 0, nComponents = 0;
	CheckCom(_pMetadata->GetFileCounts(&nIncludeFiles, &nExcludeFiles, &nComponents));

	fg_AddDescriptors(excludedFiles, nExcludeFiles, [&](UINT _i, IVssWMFiledesc **o_ppFile) { return _pMetadata->GetExcludeFile(_i, o_ppFile); });

	for (UINT i = 0; i < nComponents; ++i)
	{
		CComPtrVss<IVssWMComponent> pComponent;
		CheckCom(_pMetadata->GetComponent(i, &pComponent.p));
		VssComponent Component;
		Component.Initialize(pComponent.p);
		components.push_back(std::move(Component));
	}
	// Runs only after every component is read, because a component's ancestor may come later in
	// metadata order.
	fg_MarkTopLevel(components);
}

void VssComponent::Initialize(IVssWMComponent *_pComponent)
{
	PVSSCOMPONENTINFO pInfo = nullptr;
	CheckCom(_pComponent->GetComponentInfo(&pInfo));
	// The destructor frees the info on normal return and also when a later CheckCom or string
	// conversion throws.
	struct CFreeInfo
	{
		IVssWMComponent *m_pComponent;
		PVSSCOMPONENTINFO m_pInfo;
		~CFreeInfo()
		{
			m_pComponent->FreeComponentInfo(m_pInfo);
		}
	} FreeInfo{_pComponent, pInfo};

	name = BSTR2WString(pInfo->bstrComponentName);
	logicalPath = BSTR2WString(pInfo->bstrLogicalPath);
	type = pInfo->type;
	isSelectable = pInfo->bSelectable;

	fullPath = EnsureTrailingBackslash(logicalPath) + name;
	if (fullPath.empty() || fullPath[0] != L'\\')
		fullPath = L'\\' + fullPath;

	// Its files, then its database files, then its database log files.
	auto fAdd = [&](HRESULT (STDMETHODCALLTYPE IVssWMComponent::*_pGet)(UINT, IVssWMFiledesc **), UINT _Count)
	{
		fg_AddDescriptors(descriptors, _Count, [&](UINT _i, IVssWMFiledesc **o_ppFile) { return (_pComponent->*_pGet)(_i, o_ppFile); });
	};
	fAdd(&IVssWMComponent::GetFile, pInfo->cFileCount);
	fAdd(&IVssWMComponent::GetDatabaseFile, pInfo->cDatabases);
	fAdd(&IVssWMComponent::GetDatabaseLogFile, pInfo->cLogFiles);

	for (auto const &Descriptor : descriptors)
		fg_AddVolume(affectedVolumes, Descriptor.volume);
}

bool VssComponent::IsAncestorOf(VssComponent const &_Descendant) const
{
	// A path of equal or greater length cannot be an ancestor.
	if (fullPath.size() >= _Descendant.fullPath.size())
		return false;
	std::wstring Parent = EnsureTrailingBackslash(fullPath);
	std::wstring Child = EnsureTrailingBackslash(_Descendant.fullPath);
	return EqualsNoCase(Parent, Child.substr(0, Parent.size()));
}

void VssFileDescriptor::Initialize(IVssWMFiledesc *_pFileDescriptor)
{
	CBstr Path, Filespec, AlternateLocation;
	boolean bRecursive = false;
	CheckCom(_pFileDescriptor->GetPath(&Path));
	CheckCom(_pFileDescriptor->GetFilespec(&Filespec));
	CheckCom(_pFileDescriptor->GetRecursive(&bRecursive));
	CheckCom(_pFileDescriptor->GetAlternateLocation(&AlternateLocation));
	path = Path.Text();

	// WString2Buffer lends Expanded's MAX_PATH characters as a writable buffer and, when it goes
	// out of scope, cuts the string at its first NUL, so Expanded keeps only the expanded text.
	std::wstring Expanded(MAX_PATH, L'\0');
	{
		WString2Buffer Buffer(Expanded);
		CheckWin32(ExpandEnvironmentStringsW(path.c_str(), Buffer, MAX_PATH) != 0);
	}
	expandedPath = EnsureTrailingBackslash(Expanded);

	std::wstring Volume;
	// When the lookup reports no name, the expanded path itself is kept as the volume; the cluster
	// test shows the lookup can also succeed with an empty name.
	volume = GetUniqueVolumeNameForPathNoThrow(expandedPath, Volume) ? Volume : expandedPath;
}

void VssClient::GatherWriterStatus()
{
	fp_StartAndWait(&IVssBackupComponents::GatherWriterStatus);
}

void VssClient::CheckSelectedWriterStatus()
{
	// Status is gathered afresh on each call; with an empty m_writerList no writer counts as
	// selected and nothing throws.
	GatherWriterStatus();
	UINT nWriters = 0;
	CheckCom(m_pVssObject->GetWriterStatusCount(&nWriters));
	for (UINT i = 0; i < nWriters; ++i)
	{
		VSS_ID InstanceId = GUID_NULL;
		VSS_ID WriterId = GUID_NULL;
		CBstr WriterName;
		VSS_WRITER_STATE State = VSS_WS_UNKNOWN;
		HRESULT Failure = S_OK;
		CheckCom(m_pVssObject->GetWriterStatus(i, &InstanceId, &WriterId, &WriterName, &State, &Failure));

		std::wstring Instance = Guid2WString(InstanceId);
		bool bSelected = false;
		// A status entry whose instance id matches no writer in the list, or only excluded ones,
		// is ignored.
		for (auto const &Writer : m_writerList)
		{
			if (!Writer.isExcluded && Writer.instanceId == Instance)
				bSelected = true;
		}
		if (bSelected && VssWriterStateFailsBackup(State))
			throw HRESULT(E_UNEXPECTED);
	}
}

bool VssWriterStateFailsBackup(VSS_WRITER_STATE _State)
{
	// Relies on the order of VSS_WRITER_STATE, where the failed states from identify through
	// post-restore are contiguous and VSS_WS_FAILED_AT_BACKUPSHUTDOWN follows after them.
	return _State >= VSS_WS_FAILED_AT_IDENTIFY && _State <= VSS_WS_FAILED_AT_POST_RESTORE;
}
