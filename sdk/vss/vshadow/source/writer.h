#pragma once
// The records of the writers' metadata as the requester reads them: writers, their components and the files
// those declare, with the volume each file lies on.
#include <objbase.h>
#include <vss.h>
#include <vswriter.h>
#include <vsbackup.h>

#include <string>
#include <vector>

// A file declaration: the path as declared, expanded (ending in "\"), and the unique name of its volume (the
// expanded path itself when no name was found).
struct VssFileDescriptor
{
	void Initialize(IVssWMFiledesc *_pFileDescriptor);

	std::wstring path;
	std::wstring expandedPath;
	std::wstring volume;
};

// A component; fullPath is its logical path and name joined, beginning with "\".
struct VssComponent
{
	void Initialize(IVssWMComponent *_pComponent);

	std::wstring name;
	std::wstring logicalPath;
	VSS_COMPONENT_TYPE type = VSS_CT_UNDEFINED;
	bool isSelectable = false;
	std::wstring fullPath;
	bool isTopLevel = false;
	bool isExcluded = false;
	bool isExplicitlyIncluded = false;
	std::vector<std::wstring> affectedVolumes;
	std::vector<VssFileDescriptor> descriptors;

	// Not excluded, and selectable or top-level.
	bool CanBeExplicitlyIncluded() const
	{
		return !isExcluded && (isSelectable || isTopLevel);
	}
	bool IsAncestorOf(VssComponent const &_Descendant) const;
};

// A writer and its components, in metadata order; the excluded files are read but take no part in selection.
struct VssWriter
{
	void Initialize(IVssExamineWriterMetadata *_pMetadata);

	std::wstring name;
	std::wstring id;
	std::wstring instanceId;
	std::vector<VssComponent> components;
	std::vector<VssFileDescriptor> excludedFiles;
	bool isExcluded = false;
};

// Whether a selected writer in this state fails the snapshot set: failed at any step from identify to post-restore.
// A failure at backup shut-down does not count.
bool VssWriterStateFailsBackup(VSS_WRITER_STATE _State);
