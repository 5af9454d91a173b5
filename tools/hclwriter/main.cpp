// Build step: compiles every language folder of a localization tree into a compiled language file, packs the files
// into a virtual-file-system image under "Translations", and writes the program's translation-id table (the DJB2
// hashes of the base language's keys in ascending byte order) with a named constant per key.
//
//   hclwriter <languages folder> <output folder> <name>
//
// The languages folder holds one folder per language ("0x0809", "0x0409", ...) with its "MainLocalization.ir";
// 0x0809 is the base. Output: <output>/Translations/*.hcl, <output>/<name>.h and <output>/<name>.cpp (namespace
// N<name>: the table, fg_GetTranslationIDHashes and the image, registered as the program's file system).
#include "tools/hclwriter/HclWriter.h"

#include "projects/xrcc/source/LocalizationParserException.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NFile::CFile;
	using NTranslate::CLocalizationFormat;
	using NTranslate::CTranslationID;

	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	class CBuilder
	{
	public:
		CBuilder(CStr const &_Languages) : mp_Languages(_Languages) {}

		CLocalizationFormat const &f_GetOwn(CTranslationID const &_ID)
		{
			std::string Name = fg_Std(_ID.f_GetText());
			auto iFormat = mp_Formats.find(Name);
			if (iFormat != mp_Formats.end())
				return iFormat->second;
			CLocalizationFormat &Format = mp_Formats[Name];
			CStr MainPath = CFile::fs_AppendPath(CFile::fs_AppendPath(mp_Languages, _ID.f_GetText()), CStr(NTranslate::mc_MainLocalizationFile));
			NDvk::NFile::CFileSystemInterface_Disk Disk;
			Format.f_ParseFromFileSystem(Disk, MainPath);
			return Format;
		}

		// The language's own sources merged over those of every language it extends, base first.
		CLocalizationFormat f_GetMerged(CTranslationID const &_ID, int _Depth = 0)
		{
			if (_Depth > 32)
				DvkThrow(NDvk::NException::CException, "Recursive reference in translation files");
			CLocalizationFormat const &Own = f_GetOwn(_ID);
			CTranslationID ExtendsID = Own.f_GetExtendsID();
			bool bExtends = !(ExtendsID.m_LanguageID == 0 && ExtendsID.m_CustomID.f_IsEmpty());
			if (!bExtends)
				return Own;
			CLocalizationFormat Result = f_GetMerged(ExtendsID, _Depth + 1);
			Result.f_MergeFrom(Own);
			return Result;
		}

	private:
		CStr mp_Languages;
		std::map<std::string, CLocalizationFormat> mp_Formats;
	};

	bool fg_WriteIfChanged(NDvk::NContainer::TCVector<std::uint8_t> const &_Data, CStr const &_Path)
	{
		return CFile::fs_WriteFileIfChanged(_Data, CStr(), _Path, NDvk::NTime::fg_GetClock().f_GetTime(), 0);
	}

	NDvk::NContainer::TCVector<std::uint8_t> fg_Bytes(std::string const &_Text)
	{
		NDvk::NContainer::TCVector<std::uint8_t> Data;
		Data.f_SetLen(mint(_Text.size()));
		if (!_Text.empty())
			std::memcpy(Data.f_GetArray(), _Text.data(), _Text.size());
		return Data;
	}

	std::string fg_Identifier(std::string const &_Text)
	{
		std::string Result;
		for (char Character : _Text)
			Result += (std::isalnum(static_cast<unsigned char>(Character)) || Character == '_') ? Character : '_';
		return Result;
	}

	int fg_Run(CStr const &_Languages, CStr const &_Output, std::string const &_Name)
	{
		CBuilder Builder(_Languages);
		CTranslationID const BaseID{NTranslate::mc_BaseLanguageID, CStr()};
		CLocalizationFormat const &Base = Builder.f_GetOwn(BaseID);
		std::uint8_t Identity[16];
		Base.f_GetDigest(Identity);

		// The table: every key of the base language in ascending byte order.
		std::vector<std::string> Keys;
		for (auto const &Key : Base.f_GetKeys())
			Keys.push_back(fg_Std(Key));
		std::sort(Keys.begin(), Keys.end());

		NDvk::NStream::CBinaryStreamMemory ImageStream;
		{
			NDvk::NFile::CVirtualFS Image;
			Image.f_Create(ImageStream, 1024);
			NDvk::NFile::CFileSystemInterface_VirtualFS ImageFS(Image);
			ImageFS.f_CreateDirectory(CStr("Translations"));
			CStr OutputTranslations = CFile::fs_AppendPath(_Output, CStr("Translations"));
			NDvk::NFile::CFileSystemInterface_Disk().f_CreateDirectory(OutputTranslations);
			for (auto const &Folder : CFile::fs_FindFiles(CFile::fs_AppendPath(_Languages, CStr("*")), NDvk::NFile::EFileAttrib_Directory, false, false))
			{
				CStr Name = CFile::fs_GetFile(Folder);
				CTranslationID ID = CTranslationID::fs_FromText(Name);
				if (ID.f_GetText() != Name)
					DvkThrow(NDvk::NException::CException, fg_Format("Language folder '{}' is not named by its translation id", Name));
				CLocalizationFormat Merged = Builder.f_GetMerged(ID);
				NTranslate::CLanguageImpl Language(Merged, NTranslate::CTranslationIDHashes{});
				auto Data = NHclWriter::fg_WriteCompiledLanguage(Language, Builder.f_GetOwn(ID), Identity, true);
				CStr FileName = fg_Format("{}.hcl", Name);
				fg_WriteIfChanged(Data, CFile::fs_AppendPath(OutputTranslations, FileName));
				ImageFS.f_WriteFile(Data, CFile::fs_AppendPath(CStr("Translations"), FileName));
			}
		}

		std::string Namespace = "N" + _Name;
		std::string Header = "#pragma once\n// Generated by tools/hclwriter from the base language's keys: do not edit.\n"
							 "#include \"projects/xrcc/source/LocalizationLanguage.h\"\n\n#include <cstdint>\n\nnamespace "
			+ Namespace + "\n{\n\tinline constexpr std::uint64_t mc_TranslationIDCount = " + std::to_string(Keys.size())
			+ ";\n\textern std::uint32_t const g_TranslationIDHashes[mc_TranslationIDCount];\n"
			  "\t// The table for the translation context; using it also links the program's embedded language files.\n"
			  "\tNTranslate::CTranslationIDHashes fg_GetTranslationIDHashes();\n}\n\n// One translation id per key, named by the key's path.\n";
		for (size_t i = 0; i < Keys.size(); ++i)
		{
			std::string const &Key = Keys[i];
			size_t Slash = Key.rfind('/');
			std::string Path = Slash == std::string::npos ? std::string() : Key.substr(0, Slash);
			std::string Identifier = fg_Identifier(Slash == std::string::npos ? Key : Key.substr(Slash + 1));
			std::string Scope = "NTranslationID";
			for (size_t Start = 0; !Path.empty() && Start <= Path.size();)
			{
				size_t End = Path.find('/', Start);
				if (End == std::string::npos)
					End = Path.size();
				Scope += "::" + fg_Identifier(Path.substr(Start, End - Start));
				Start = End + 1;
			}
			Header += "namespace " + Scope + " { inline constexpr std::uint32_t " + Identifier + " = " + std::to_string(i) + "; }\n";
		}

		std::string Source = "// Generated by tools/hclwriter: do not edit.\n#include \"" + _Name
			+ ".h\"\n\n#include \"dravinkel/file/source/VirtualFSProgram.h\"\n\nnamespace " + Namespace
			+ "\n{\n\tstd::uint32_t const g_TranslationIDHashes[mc_TranslationIDCount] = {";
		for (size_t i = 0; i < Keys.size(); ++i)
			Source += (i % 8 == 0 ? "\n\t\t" : " ") + std::to_string(NTranslate::fg_GetKeyHash(Keys[i].c_str())) + "u,";
		Source += "\n\t};\n\n\tnamespace\n\t{\n\t\talignas(16) unsigned char const g_Image[] = {";
		mint ImageLength = ImageStream.f_GetLength();
		std::uint8_t const *pImage = ImageStream.f_GetData();
		for (mint i = 0; i < ImageLength; ++i)
			Source += (i % 24 == 0 ? "\n\t\t\t" : "") + std::to_string(pImage[i]) + ",";
		Source += "\n\t\t};\n\t\tNDvk::NFile::CProgramVirtualFSImage const g_RegisterImage(g_Image, sizeof(g_Image));\n\t}\n\n"
				  "\tNTranslate::CTranslationIDHashes fg_GetTranslationIDHashes()\n\t{\n"
				  "\t\treturn NTranslate::CTranslationIDHashes{g_TranslationIDHashes, mc_TranslationIDCount};\n\t}\n}\n";

		fg_WriteIfChanged(fg_Bytes(Header), CFile::fs_AppendPath(_Output, CStr((_Name + ".h").c_str())));
		fg_WriteIfChanged(fg_Bytes(Source), CFile::fs_AppendPath(_Output, CStr((_Name + ".cpp").c_str())));
		return 0;
	}
}

int main(int _nArgs, char **_ppArgs)
{
	if (_nArgs != 4)
	{
		std::fprintf(stderr, "usage: hclwriter <languages folder> <output folder> <name>\n");
		return 2;
	}
	try
	{
		return fg_Run(CStr(_ppArgs[1]), CStr(_ppArgs[2]), _ppArgs[3]);
	}
	catch (NTranslate::CParserException const &_Exception)
	{
		std::fprintf(stderr, "hclwriter: %s\n", _Exception.f_GetErrorStr().f_GetStr());
		for (auto const &Error : _Exception.m_Errors)
			std::fprintf(stderr, "%s(%u): %s: %s\n", Error.m_File.f_GetStr(), unsigned(Error.m_Line), Error.m_Key.f_GetStr(), Error.m_Message.f_GetStr());
	}
	catch (NDvk::NException::CExceptionBase const &_Exception)
	{
		std::fprintf(stderr, "hclwriter: %s\n", _Exception.f_GetErrorStr().f_GetStr());
	}
	return 1;
}
