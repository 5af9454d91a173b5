#pragma once
// Symbolic links on disk: a real Windows link when the system makes one, for a directory else a junction (a
// mount-point reparse point written here), and when the caller allows it an emulated link: a plain file holding the
// target, marked by the attribute bits EFileAttrib_EmulatedLink and EFileAttrib_Link.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	// Creation flags of fg_CreateSymbolicLink.
	enum ESymbolicLinkFlag : std::uint32_t
	{
		// The target is used as given, "/" turned into "\" (relative targets, targets already in a Windows form).
		ESymbolicLinkFlag_TargetAsGiven = 0x1,
		// The target is a drive path that the link reaches through the drive's NT device.
		ESymbolicLinkFlag_DevicePath = 0x2,
		// An emulated link may be written when no real link can be made.
		ESymbolicLinkFlag_AllowEmulated = 0x4,
	};

	inline constexpr std::uint32_t mc_EmulatedLinkVersion = 257;

	// Creates a link at _LinkPath to _Target (framework paths). _LinkKind holds EFileAttrib_Directory for a directory
	// link; an emulated link gets all its bits added to its attributes. Throws CExceptionFile when no link could be
	// made: the failure of CreateSymbolicLinkW, or "Destination directory exists" when a junction would replace an
	// existing entry.
	void fg_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind, std::uint32_t _Flags);
	// The target of a link, junction or emulated link: a relative target stays relative (with "/"), a long Windows
	// form comes back normalised. Throws CExceptionFile for a path that is no link.
	NStr::CStr fg_ResolveSymbolicLink(NStr::CStr const &_LinkPath);

	// The mount-point reparse data for a UTF-16 substitute name: tag, lengths, the name, its terminator and an empty
	// print name (the name's byte length + 20 bytes).
	NContainer::TCVector<std::uint8_t> fg_MakeMountPointReparseData(NStr::CWStr const &_SubstituteName);
	// The substitute name in reparse data read back from the system, in the framework form. Throws CExceptionFile
	// "Unrecognized reparse tag: {nfh}" for anything but a mount point or a symbolic link.
	NStr::CStr fg_GetReparseTarget(std::uint8_t const *_pData, mint _Size);
}
