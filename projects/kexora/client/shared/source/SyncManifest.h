#pragma once
// The server's list of the implementation module's files for the client's platform, as the manifest stage reads it.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

class CKXC_SyncManifest
{
public:
	// An item's flags are the framework's attribute bits, the ones a directory listing gives a local entry.
	enum EItemFlag : std::uint32_t
	{
		EItemFlag_Folder = NDvk::NFile::EFileAttrib_Directory,
		EItemFlag_File = NDvk::NFile::EFileAttrib_File,
		// Kept outside the Windows attributes, in the file's attribute stream.
		EItemFlag_Executable = 0x200,
	};
	// The bits that tell a folder from a file: they are no attributes to give an entry on disk.
	static constexpr std::uint32_t mc_KindFlags = EItemFlag_Folder | EItemFlag_File;
	/// Flag added to items that belong to a macOS bundle or library.
	static constexpr std::uint32_t mc_Flag_MacBinary = EItemFlag_Executable;

	class CSyncItem
	{
	public:
		NDvk::NStr::CStr m_Path; // relative, "/" separators
		std::uint32_t m_Flags = 0;
		std::uint8_t m_Digest[16] = {};
		std::uint64_t m_Size = 0;
		std::int32_t m_Index = 0; // position in the server's list; what a file request names
	};

	/// Rebuilds the path index over the items: paths ordered as the file system compares names (NFile::fg_CompareFileNames),
	/// equal ones in list order.
	void f_RebuildIndex();
	/// The positions of the items in that order.
	static void fs_SortByPath(NDvk::NContainer::TCVector<CSyncItem> const &_Items, NDvk::NContainer::TCVector<mint> &o_Index);
	/// The later of two items whose paths name one file on disk, given that order; null when none.
	static CSyncItem const *fs_FindSamePath(NDvk::NContainer::TCVector<CSyncItem> const &_Items, NDvk::NContainer::TCVector<mint> const &_Index);
	/// The first item (in index order) whose path names the same file as _Path; null when none.
	CSyncItem const *f_FindItem(NDvk::NStr::CStr const &_Path) const;
	/// Clears version and digest; items and platform stay.
	void f_ClearVersion();

	std::uint32_t m_Version = 0;
	std::uint8_t m_Digest[16] = {};
	NDvk::NStr::CStr m_Platform;
	NDvk::NStr::CStr m_Architecture;
	NDvk::NContainer::TCVector<mint> m_Index; // item positions in path order
	NDvk::NContainer::TCVector<CSyncItem> m_Items;
};
