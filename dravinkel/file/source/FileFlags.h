#pragma once
// The open flags of every disk-file open and the portable attribute bits shared by disk files and the virtual
// file system.
#include <cstdint>

namespace NDvk::NFile
{
	// Open flags (unsigned 32-bit). At least one of the four access bits must be given.
	enum EFileOpen : std::uint32_t
	{
		EFileOpen_None = 0,
		EFileOpen_ReadAttribs = 0x1,
		EFileOpen_WriteAttribs = 0x2,
		EFileOpen_Read = 0x4,
		// Creates the file when missing and truncates it unless EFileOpen_DontTruncate.
		EFileOpen_Write = 0x8,
		EFileOpen_DontCreate = 0x10,
		EFileOpen_DontTruncate = 0x20,
		// Fails when the file exists (checked before every other rule).
		EFileOpen_DontOpenExisting = 0x40,
		EFileOpen_ShareRead = 0x80,
		EFileOpen_ShareWrite = 0x100,
		EFileOpen_WriteThrough = 0x200,
		EFileOpen_NoOSBuffering = 0x400,
		// The cached file object keeps no block and asks the system for the length.
		EFileOpen_NoCache = 0x800,
		EFileOpen_ShareDelete = 0x1000,
		// Deleted when the last handle closes.
		EFileOpen_Temporary = 0x2000,
		// The path is only converted to UTF-16, not to the long Windows form (alternate data streams).
		EFileOpen_PathAsGiven = 0x4000,
		// Reads and writes use the system's file pointer; the cached file object skips its end-of-file check.
		EFileOpen_NoPositioning = 0x8000,
		// Opens a directory; implies EFileOpen_DontCreate and EFileOpen_DontTruncate (and no cache).
		EFileOpen_Directory = 0x10000,
		EFileOpen_ReparsePoint = 0x20000,

		EFileOpen_ShareAll = EFileOpen_ShareRead | EFileOpen_ShareWrite | EFileOpen_ShareDelete,
	};

	constexpr EFileOpen operator|(EFileOpen _Left, EFileOpen _Right)
	{
		return EFileOpen(std::uint32_t(_Left) | std::uint32_t(_Right));
	}

	// Portable attribute bits (unsigned 32-bit). On disk the bits with a Windows attribute are kept there; every
	// other bit lives in the file's attribute stream.
	enum EFileAttrib : std::uint32_t
	{
		EFileAttrib_None = 0,
		EFileAttrib_Directory = 0x1,
		EFileAttrib_Link = 0x2,
		EFileAttrib_Hidden = 0x4,
		EFileAttrib_ReadOnly = 0x8,
		EFileAttrib_System = 0x10,
		// Set by directory enumeration for every entry that is not a directory; the file bit of existence masks.
		EFileAttrib_File = 0x20,
		EFileAttrib_Archive = 0x100,
		// A plain file that stands for a symbolic link.
		EFileAttrib_EmulatedLink = 0x400,
	};

	constexpr EFileAttrib operator|(EFileAttrib _Left, EFileAttrib _Right)
	{
		return EFileAttrib(std::uint32_t(_Left) | std::uint32_t(_Right));
	}
}
