// The program's own container: the registered image or the container behind the program file's trailer.
#include "dravinkel/file/source/VirtualFSProgram.h"
#include "dravinkel/file/source/File.h"

#include <atomic>
#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		std::atomic<void const *> g_pProgramImage{nullptr};
		std::atomic<std::uint64_t> g_ProgramImageSize{0};

		constexpr std::uint32_t mc_ProgramFileOpenFlags = 0x1184; // read; share read, write and delete
		constexpr mint mc_TrailerStep = 1024;
		constexpr int mc_TrailerSearchSteps = 1024;
	}

	void fg_RegisterProgramVirtualFSImage(void const *_pImage, std::uint64_t _Size)
	{
		g_ProgramImageSize.store(_Size);
		g_pProgramImage.store(_pImage);
	}

	void CBinaryStreamMemoryReadOnly::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		// The image lives in the program's own data, which may be mapped read-only.
		DvkThrowVirtualFS("The program's file system is read-only");
	}

	void CBinaryStreamMemoryReadOnly::f_SetLength(mint _Length)
	{
		DvkThrowVirtualFS("The program's file system is read-only");
	}

	CProgramVirtualFS::~CProgramVirtualFS()
	{
		fp_DetachStream();
		m_FileStream.m_File.f_Close(false);
	}

	bool fg_OpenAppendedVirtualFS(CProgramVirtualFS &_FS, NStr::CStr const &_Path)
	{
		_FS.f_Detach();
		try
		{
			_FS.m_FileStream.m_File.f_Close(false);
			_FS.m_FileStream.m_File.f_Open(_Path, mc_ProgramFileOpenFlags);
			mint Length = _FS.m_FileStream.f_GetLength();
			mint Trailer = (Length - 16) / mc_TrailerStep * mc_TrailerStep;
			for (int iStep = 0; iStep < mc_TrailerSearchSteps && Trailer > 0; ++iStep, Trailer -= mc_TrailerStep)
			{
				char Marker[8];
				_FS.m_FileStream.f_SetPosition(Trailer);
				_FS.m_FileStream.f_ConsumeBytes(Marker, 8);
				if (std::memcmp(Marker, "VRXEXEFS", 8) != 0)
					continue;
				std::uint64_t Offset = _FS.m_FileStream.f_ConsumeInteger<std::uint64_t>();
				// The container ends where the trailer begins; an offset at or past it names no container.
				if (Offset >= std::uint64_t(Trailer))
					return false;
				_FS.m_Window.f_Open(_FS.m_FileStream, mint(Offset), Trailer - mint(Offset));
				_FS.m_FileStream.f_SetPosition(mint(Offset));
				_FS.f_SetContainerName(_Path);
				_FS.f_Open(_FS.m_Window);
				return true;
			}
		}
		catch (NException::CException const &)
		{
		}
		return false;
	}

	bool fg_OpenProgramVirtualFS(CProgramVirtualFS &_FS)
	{
		void const *pImage = g_pProgramImage.load();
		std::uint64_t Size = g_ProgramImageSize.load();
		if (pImage && Size)
		{
			_FS.f_Detach();
			try
			{
				_FS.m_Memory.f_Open(const_cast<void *>(pImage), mint(Size), mint(Size));
				_FS.f_SetContainerName(NStr::CStr());
				_FS.f_Open(_FS.m_Memory);
				return true;
			}
			catch (NException::CException const &)
			{
				return false;
			}
		}
		NStr::CStr Path;
		try
		{
			Path = CFile::fs_GetModulePath(reinterpret_cast<void const *>(&fg_ReadProgramFile));
		}
		catch (NException::CException const &)
		{
			return false;
		}
		return fg_OpenAppendedVirtualFS(_FS, Path);
	}

	bool fg_ReadProgramFile(NStr::CStr const &_Path, NContainer::TCVector<std::uint8_t> &o_Data)
	{
		CProgramVirtualFS FS;
		if (!fg_OpenProgramVirtualFS(FS) || _Path.f_GetLen() == 0)
			return false;
		try
		{
			return FS.f_Exists(_Path) && FS.f_ReadFileToVector(_Path, o_Data);
		}
		catch (NException::CException const &)
		{
			// A window or image that ends early reports through the stream's own exception.
			return false;
		}
	}
}
