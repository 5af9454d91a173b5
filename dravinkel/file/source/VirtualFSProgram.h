#pragma once
// The container a program carries with it: an image inside its own data, registered before main, or a container
// appended to its program file and found through the "VRXEXEFS" trailer. Opened read-only.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/stream/source/BinaryStreamSubStream.h"

namespace NDvk::NFile
{
	// Registers the image of the program's own container (null and 0 remove it). Meant for a static initialiser.
	void fg_RegisterProgramVirtualFSImage(void const *_pImage, std::uint64_t _Size);

	// Registers an image from a static initialiser: `static CProgramVirtualFSImage s_Image(Data, sizeof(Data));`
	struct CProgramVirtualFSImage
	{
		CProgramVirtualFSImage(void const *_pImage, std::uint64_t _Size)
		{
			fg_RegisterProgramVirtualFSImage(_pImage, _Size);
		}
	};

	// A memory stream over data that must never change: every write throws.
	class CBinaryStreamMemoryReadOnly : public NStream::CBinaryStreamMemoryPtr
	{
	public:
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		void f_SetLength(mint _Length) override;
	};

	class CProgramVirtualFS : public CVirtualFS
	{
	public:
		CProgramVirtualFS() = default;
		// Detaches the file system before the streams it reads go away, then closes the program file.
		~CProgramVirtualFS();

		// Lets go of the container it reads, so the streams can be pointed elsewhere.
		void f_Detach()
		{
			fp_DetachStream();
		}

		CBinaryStreamFile m_FileStream;
		NStream::CBinaryStreamSubStream m_Window;
		CBinaryStreamMemoryReadOnly m_Memory;
	};

	// Attaches _FS to the registered image, else to the container appended to the program file; false when there
	// is none or it cannot be opened.
	bool fg_OpenProgramVirtualFS(CProgramVirtualFS &_FS);
	// Attaches _FS to the container appended to the file at _Path: the "VRXEXEFS" trailer nearest to the end,
	// searched at multiples of 1024 within the last 1 MiB. False when there is none or it cannot be opened.
	bool fg_OpenAppendedVirtualFS(CProgramVirtualFS &_FS, NStr::CStr const &_Path);
	// Reads a whole file of the program's container; false when there is no container or no such file.
	bool fg_ReadProgramFile(NStr::CStr const &_Path, NContainer::TCVector<std::uint8_t> &o_Data);
}
