/*
 * Decides which writer components go into the backup and registers them with the backup components
 * object. SelectComponentsForBackup runs the passes in a fixed order, and each pass reads the
 * flags the earlier ones set. The passes cover exclusions the user named, components touching a
 * volume outside the snapshot, ancestors of excluded components, writers left with nothing
 * includable, and finally the topmost includable components. Each user inclusion is then checked
 * against that result, and a mismatch throws E_INVALIDARG. Only then are the marked components
 * added.
 */
#include "sdk/vss/vshadow/source/vssclient.h"

namespace
{
	// Whether a list entry names the writer (by name, class id or instance id), followed by _Suffix.
	bool fg_NamesWriter(std::vector<std::wstring> const &_List, VssWriter const &_Writer, std::wstring const &_Suffix)
	{
		// A writer matches by any of its three identifiers, ignoring case. _Suffix is empty for a
		// whole writer, or ":" plus the component's full path, so an entry such as "W:\A" names
		// component \A of writer W.
		return ContainsNoCase(_List, _Writer.name + _Suffix) || ContainsNoCase(_List, _Writer.id + _Suffix) ||
			ContainsNoCase(_List, _Writer.instanceId + _Suffix);
	}

	bool fg_IsCoveredByIncludedAncestor(VssWriter const &_Writer, VssComponent const &_Component)
	{
		for (auto const &Other : _Writer.components)
		{
			if (Other.isExplicitlyIncluded && Other.IsAncestorOf(_Component))
				return true;
		}
		return false;
	}
}

void VssClient::SelectComponentsForBackup(std::vector<std::wstring> const &_ShadowSourceVolumes,
	std::vector<std::wstring> const &_ExcludedWritersAndComponents, std::vector<std::wstring> const &_IncludedWritersAndComponents)
{
	DiscoverDirectlyExcludedComponents(_ExcludedWritersAndComponents);
	DiscoverNonShadowedExcludedComponents(_ShadowSourceVolumes);
	DiscoverAllExcludedComponents();
	DiscoverExcludedWriters();
	DiscoverExplicitelyIncludedComponents();

	for (auto const &Entry : _IncludedWritersAndComponents)
	{
		// An entry containing a colon names a single component; an entry without one names a whole
		// writer.
		if (Entry.find(L':') != std::wstring::npos)
			VerifyExplicitelyIncludedComponent(Entry);
		else
			VerifyExplicitelyIncludedWriter(Entry);
	}

	SelectExplicitelyIncludedComponents();
}

void VssClient::DiscoverDirectlyExcludedComponents(std::vector<std::wstring> const &_Excluded)
{
	for (auto &Writer : m_writerList)
	{
		if (fg_NamesWriter(_Excluded, Writer, std::wstring()))
		{
			Writer.isExcluded = true;
			continue;
		}
		// A writer is excluded as a whole once every one of its components is excluded.
		bool bAnyLeft = false;
		for (auto &Component : Writer.components)
		{
			if (fg_NamesWriter(_Excluded, Writer, L":" + Component.fullPath))
				Component.isExcluded = true;
			if (!Component.isExcluded)
				bAnyLeft = true;
		}
		if (!bAnyLeft)
			Writer.isExcluded = true;
	}
}

void VssClient::DiscoverNonShadowedExcludedComponents(std::vector<std::wstring> const &_ShadowSourceVolumes)
{
	for (auto &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		for (auto &Component : Writer.components)
		{
			if (Component.isExcluded)
				continue;
			for (auto &Volume : Component.affectedVolumes)
			{
				// A cluster shared volume path is replaced in place by its volume name, so it
				// compares in the same form as the snapshot volumes.
				if (VssClusterIsPathOnSharedVolume(Volume))
					Volume = VssClusterGetVolumeNameForVolumeMountPoint(Volume);
				// A single affected volume outside the snapshot is enough to exclude the
				// component.
				if (!ContainsNoCase(_ShadowSourceVolumes, Volume))
				{
					Component.isExcluded = true;
					break;
				}
			}
		}
	}
}

void VssClient::DiscoverAllExcludedComponents()
{
	for (auto &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		for (auto &Component : Writer.components)
		{
			for (auto const &Other : Writer.components)
			{
				// Any component that is an ancestor of an excluded component is excluded as well.
				if (Other.isExcluded && Component.IsAncestorOf(Other))
					Component.isExcluded = true;
			}
		}
	}
}

void VssClient::DiscoverExcludedWriters()
{
	for (auto &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		bool bAnyIncludable = false;
		bool bExcludedTopLevelNonSelectable = false;
		for (auto const &Component : Writer.components)
		{
			if (Component.CanBeExplicitlyIncluded())
				bAnyIncludable = true;
			// A writer is dropped when none of its components can be included, or when one of its
			// top-level components is excluded and cannot be selected on its own.
			if (Component.isTopLevel && !Component.isSelectable && Component.isExcluded)
				bExcludedTopLevelNonSelectable = true;
		}
		if (!bAnyIncludable || bExcludedTopLevelNonSelectable)
			Writer.isExcluded = true;
	}
}

void VssClient::DiscoverExplicitelyIncludedComponents()
{
	for (auto &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		for (auto &Component : Writer.components)
		{
			if (!Component.CanBeExplicitlyIncluded())
				continue;
			// Only the topmost includable components are marked. For example, when A and A\B are
			// both includable, A\B is covered by A, so only A is marked.
			bool bCoveredByAncestor = false;
			for (auto const &Other : Writer.components)
			{
				if (Other.CanBeExplicitlyIncluded() && Other.IsAncestorOf(Component))
					bCoveredByAncestor = true;
			}
			Component.isExplicitlyIncluded = !bCoveredByAncestor;
		}
	}
}

void VssClient::VerifyExplicitelyIncludedComponent(std::wstring const &_IncludedComponent)
{
	for (auto const &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		for (auto const &Component : Writer.components)
		{
			if (Component.isExcluded || !fg_NamesWriter({_IncludedComponent}, Writer, L":" + Component.fullPath))
				continue;
			// The first matching component decides the outcome. The entry is accepted if that
			// component is marked itself or lies under a marked ancestor; otherwise it is refused.
			if (Component.isExplicitlyIncluded || fg_IsCoveredByIncludedAncestor(Writer, Component))
				return;
			throw HRESULT(E_INVALIDARG);
		}
	}
	// No component of any writer still in play matched the entry.
	throw HRESULT(E_INVALIDARG);
}

void VssClient::VerifyExplicitelyIncludedWriter(std::wstring const &_WriterName)
{
	for (auto const &Writer : m_writerList)
	{
		if (Writer.isExcluded || !fg_NamesWriter({_WriterName}, Writer, std::wstring()))
			continue;
		for (auto const &Component : Writer.components)
		{
			// A whole writer may be requested only when none of its components is excluded.
			if (Component.isExcluded)
				throw HRESULT(E_INVALIDARG);
		}
		return;
	}
	throw HRESULT(E_INVALIDARG);
}

void VssClient::SelectExplicitelyIncludedComponents()
{
	for (auto const &Writer : m_writerList)
	{
		if (Writer.isExcluded)
			continue;
		for (auto const &Component : Writer.components)
		{
			if (!Component.isExplicitlyIncluded)
				continue;
			// The writer ids are stored as text and parsed again for each component; text that
			// does not parse throws E_INVALIDARG.
			VSS_ID InstanceId = WString2Guid(Writer.instanceId);
			VSS_ID WriterId = WString2Guid(Writer.id);
			CheckCom(m_pVssObject->AddComponent(InstanceId, WriterId, Component.type, Component.logicalPath.c_str(), Component.name.c_str()));
		}
	}
}
