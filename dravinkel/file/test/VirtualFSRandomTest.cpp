// Random operation runs against an in-memory model: contents, listings and the container's consistency after every
// reopen.
#include "VirtualFSTestSupport.h"

#include <algorithm>
#include <random>
#include <set>

using namespace NVirtualFSTest;

namespace
{
	// The model is the expected state. m_Files maps each full slash-separated path, with no
	// leading slash, to its contents. m_Directories holds every existing directory, with "" as the
	// root.
	struct CModel
	{
		std::map<std::string, std::string> m_Files;
		// The root starts present and is never removed, because random paths always end in a name.
		std::set<std::string> m_Directories{""};

		static std::string fs_Parent(std::string const &_Path)
		{
			// The parent is everything before the last slash, or "" for a top-level name. For
			// example, "a/b/f" gives "a/b" and "f" gives "".
			size_t Slash = _Path.rfind('/');
			return Slash == std::string::npos ? "" : _Path.substr(0, Slash);
		}

		bool f_Exists(std::string const &_Path) const
		{
			// The root "" counts as existing through m_Directories.
			return m_Files.count(_Path) || m_Directories.count(_Path);
		}

		// Lists direct children only, files and directories together, relative to _Directory and
		// sorted, so the result compares with the engine's sorted listing. For example, directory
		// "a" holding file "a/f" and directory "a/b" gives {"b", "f"}.
		std::vector<std::string> f_List(std::string const &_Directory) const
		{
			std::vector<std::string> Names;
			for (auto const &[Path, Data] : m_Files)
			{
				if (fs_Parent(Path) == _Directory)
					Names.push_back(Path.substr(_Directory.empty() ? 0 : _Directory.size() + 1));
			}
			for (auto const &Path : m_Directories)
			{
				// The root is skipped because fs_Parent("") is also "", so the root would
				// otherwise list itself as an empty name.
				if (!Path.empty() && fs_Parent(Path) == _Directory)
					Names.push_back(Path.substr(_Directory.empty() ? 0 : _Directory.size() + 1));
			}
			std::sort(Names.begin(), Names.end());
			return Names;
		}
	};

	// Runs _nOperations random operations on one container and one model, checking the engine
	// against the model after each step. The seed fixes the whole sequence, so a failure reported
	// with its seed and operation number reproduces.
	void fg_RunRandom(unsigned _Seed, std::uint64_t _ClusterSize, int _nOperations, bool _bSmallCaches)
	{
		std::mt19937 Random(_Seed);
		auto fPick = [&](int _n) { return int(Random() % unsigned(_n)); };
		// The small fixed sets make collisions common. "a" is both a directory and a possible file
		// name at the root, so files and directories block each other often.
		char const *const pDirectories[] = {"", "a", "a/b", "c", "c/a"};
		char const *const pNames[] = {"f", "g", "h", "a", "b"};
		auto fRandomPath = [&] {
			std::string Directory = pDirectories[fPick(5)];
			std::string Name = pNames[fPick(5)];
			return Directory.empty() ? Name : Directory + "/" + Name;
		};

		NStream::CBinaryStreamMemory Stream;
		auto pFS = std::make_unique<CVirtualFS>();
		// This runs again after every reopen, because each new CVirtualFS starts with its own
		// caches.
		auto fLimitCaches = [&] {
			// Tiny caches make every path walk reload directories and every cluster go through eviction.
			if (_bSmallCaches)
			{
				pFS->f_GetClusterCache().f_SetLimit(2);
				pFS->f_GetDirectoryCache().f_SetLimit(1);
			}
		};
		// The memory stream outlives every CVirtualFS instance, so each reopen reads the same
		// bytes.
		pFS->f_Create(Stream, _ClusterSize);
		fLimitCaches();
		CModel Model;

		for (int iOperation = 0; iOperation < _nOperations; ++iOperation)
		{
			std::string Path = fRandomPath();
			std::string Context = "seed " + std::to_string(_Seed) + " operation " + std::to_string(iOperation) + " on " + Path;
			SCOPED_TRACE(Context);
			// These flags come from the model before the operation runs, so they describe the
			// state the engine saw.
			bool bParent = Model.m_Directories.count(CModel::fs_Parent(Path)) != 0;
			bool bFile = Model.m_Files.count(Path) != 0;
			bool bDirectory = Model.m_Directories.count(Path) != 0;
			// Operations are picked by percent bands: 35 partial writes, 10 replacements, 10
			// truncations, 8 deletes, 10 directory creations, 10 renames, 10 reads with listings,
			// and 7 flush-check-reopen cycles.
			int Operation = fPick(100);
			if (Operation < 35)
			{
				// Write a piece inside or right after the current data, keeping the rest.
				NFile::CBinaryStreamVirtualFSFile File;
				std::string Error = fg_FileError([&] {
					pFS->f_OpenFile(File.m_File, Path.c_str(), CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_KeepContents);
				});
				// Opening must fail when the parent directory is missing or the path is a
				// directory. The model stays unchanged.
				if (!bParent || bDirectory)
				{
					ASSERT_NE("", Error);
					continue;
				}
				ASSERT_EQ("", Error);
				std::string &Data = Model.m_Files[Path];
				// The position ranges from 0 to the size inclusive, so a write may start right at
				// the end and append.
				size_t Position = Data.empty() ? 0 : Random() % (Data.size() + 1);
				// One write in four is up to 39999 bytes, the rest under 3000; empty pieces are
				// possible. With 128-byte clusters (E = 11), a large piece spans many data
				// clusters and several chain records.
				std::string Piece = fg_Pattern(Random() % (fPick(4) == 0 ? 40000 : 3000), Random());
				File.f_SetPosition(mint(Position));
				if (!Piece.empty())
					File.f_FeedBytes(Piece.data(), Piece.size());
				// The model grows only when the piece reaches past the end. For example, 10 bytes
				// of data, position 8 and a 5-byte piece resize to 13 and overwrite bytes 8 to 12.
				if (Data.size() < Position + Piece.size())
					Data.resize(Position + Piece.size());
				Data.replace(Position, Piece.size(), Piece);
			}
			else if (Operation < 45)
			{
				// Replace a file with new contents.
				std::string Error = fg_FileError([&] { fg_WriteFile(*pFS, Path.c_str(), fg_Pattern(Random() % 5000, Random())); });
				if (!bParent || bDirectory)
				{
					ASSERT_NE("", Error);
					continue;
				}
				ASSERT_EQ("", Error);
				// The model takes the contents read back through the engine. Later reads and the
				// raw container walk still check them.
				Model.m_Files[Path] = fg_ReadFile(*pFS, Path.c_str());
			}
			else if (Operation < 55)
			{
				// Shorten a file.
				if (!bFile)
					continue;
				std::string &Data = Model.m_Files[Path];
				// The new length ranges from 0 to the current size, so equal to the size leaves
				// the file unchanged.
				size_t Length = Data.empty() ? 0 : Random() % (Data.size() + 1);
				NFile::CBinaryStreamVirtualFSFile File;
				// There is no error wrapper because the file is known to exist. Any exception here
				// fails the test.
				pFS->f_OpenFile(File.m_File, Path.c_str(), CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_KeepContents);
				File.f_SetLength(mint(Length));
				Data.resize(Length);
			}
			else if (Operation < 63)
			{
				// Deleting succeeds only for files and empty directories. Missing paths and
				// non-empty directories must report an error.
				std::string Error = fg_FileError([&] { pFS->f_DeleteFile(Path.c_str()); });
				if (bFile)
				{
					ASSERT_EQ("", Error);
					Model.m_Files.erase(Path);
				}
				else if (bDirectory && Model.f_List(Path).empty())
				{
					ASSERT_EQ("", Error);
					Model.m_Directories.erase(Path);
				}
				else
					ASSERT_NE("", Error);
			}
			else if (Operation < 73)
			{
				// Picks one of the four non-root directories, skipping "" at index 0.
				std::string Directory = pDirectories[1 + fPick(4)];
				std::string Error = fg_FileError([&] { pFS->f_CreateDirectory(Directory.c_str()); });
				bool bBlocked = false;
				// Checks the directory and each ancestor. A file at any level blocks creation; for
				// example, a file "c" blocks "c/a".
				for (std::string Part = Directory; !Part.empty(); Part = CModel::fs_Parent(Part))
					bBlocked = bBlocked || Model.m_Files.count(Part);
				if (bBlocked)
				{
					ASSERT_EQ("Failed to create directory", Error);
					continue;
				}
				ASSERT_EQ("", Error);
				// Creating "a/b" when "a" is missing is expected to make both, and creating an
				// existing directory is expected to succeed, so each level is added.
				for (std::string Part = Directory; !Part.empty(); Part = CModel::fs_Parent(Part))
					Model.m_Directories.insert(Part);
			}
			else if (Operation < 83)
			{
				// Rename a file or a directory (with everything below it) to another place.
				std::string Destination = fRandomPath();
				// Only existing files and non-root directories are renamed. Other picks skip the
				// operation.
				if (!bFile && !(bDirectory && !Path.empty()))
					continue;
				std::string Error = fg_FileError([&] { pFS->f_RenameFile(Path.c_str(), Destination.c_str()); });
				// The expected errors follow a fixed precedence: destination inside the source
				// first, then a missing destination parent, then an existing name. For example,
				// source "a" and destination "a/b/f" gives the first error.
				if (Destination == Path || Destination.compare(0, Path.size() + 1, Path + "/") == 0)
					ASSERT_EQ("Cannot rename, destination location inside source directory", Error);
				else if (!Model.m_Directories.count(CModel::fs_Parent(Destination)))
					ASSERT_EQ("Cannot rename, destination directory not found", Error);
				else if (Model.f_Exists(Destination))
					ASSERT_EQ("Cannot rename, destination name already exists", Error);
				else
				{
					ASSERT_EQ("", Error);
					// Swaps the source prefix for the destination. With source "a" and destination
					// "c/b", "a/b/f" becomes "c/b/b/f".
					auto fMoved = [&](std::string const &_Old) { return Destination + _Old.substr(Path.size()); };
					// Matches the path itself or anything under "Path/", so "ab" does not count as
					// below "a".
					auto fBelow = [&](std::string const &_Old) { return _Old == Path || _Old.compare(0, Path.size() + 1, Path + "/") == 0; };
					// New containers are built because the keys change and cannot be rewritten in
					// place during iteration.
					std::map<std::string, std::string> Files;
					for (auto const &[Old, Data] : Model.m_Files)
						Files[fBelow(Old) ? fMoved(Old) : Old] = Data;
					std::set<std::string> Directories;
					for (auto const &Old : Model.m_Directories)
						Directories.insert(!Old.empty() && fBelow(Old) ? fMoved(Old) : Old);
					Model.m_Files = std::move(Files);
					Model.m_Directories = std::move(Directories);
				}
			}
			else if (Operation < 93)
			{
				// Missing paths and directories must read as unreadable.
				if (bFile)
					ASSERT_TRUE(Model.m_Files[Path] == fg_ReadFile(*pFS, Path.c_str()));
				else
					ASSERT_EQ("<unreadable>", fg_ReadFile(*pFS, Path.c_str()));
				// The listed directory may not exist, which checks the engine's error for a
				// missing directory.
				std::string Directory = pDirectories[fPick(5)];
				NContainer::TCVector<NStr::CStr> Names;
				std::string Error = fg_FileError([&] { pFS->f_EnumFiles(Directory.c_str(), Names); });
				if (!Model.m_Directories.count(Directory))
				{
					ASSERT_EQ("No such directory", Error);
					continue;
				}
				std::vector<std::string> Listed;
				for (auto const &Name : Names)
					Listed.push_back(fg_Text(Name));
				// The test does not rely on the engine's order: both sides are sorted.
				std::sort(Listed.begin(), Listed.end());
				ASSERT_EQ(Model.f_List(Directory), Listed);
			}
			else
			{
				// Flush, check every cluster's role and every file from the raw bytes, and reopen.
				pFS->f_Flush();
				std::map<std::string, std::string> Files;
				ASSERT_EQ("", fg_CheckContainer(Stream, &Files));
				// The files found in the raw walk, by path and contents, must equal the model
				// exactly.
				ASSERT_TRUE(Files == Model.m_Files);
				// Reopening drops the old instance and its caches, so later steps read only what
				// reached the stream.
				pFS = std::make_unique<CVirtualFS>();
				pFS->f_Open(Stream);
				fLimitCaches();
			}
		}
		// Destroying the last instance must leave a consistent container, which the following walk
		// checks.
		pFS.reset();
		std::map<std::string, std::string> Files;
		ASSERT_EQ("", fg_CheckContainer(Stream, &Files));
		ASSERT_TRUE(Files == Model.m_Files);
	}
}

// Five fixed runs of 1500 operations each vary the seed, cluster size and cache limits.
TEST(VirtualFSRandom, AgainstModel)
{
	struct CRun
	{
		unsigned m_Seed;
		std::uint64_t m_ClusterSize;
		bool m_bSmallCaches;
	};
	for (CRun Run : {CRun{1, 1024, false}, CRun{2, 128, false}, CRun{3, 128, true}, CRun{4, 2048, false}, CRun{5, 1024, true}})
	{
		fg_RunRandom(Run.m_Seed, Run.m_ClusterSize, 1500, Run.m_bSmallCaches);
		// ASSERT failures return only from fg_RunRandom, so this check stops the remaining runs
		// after the first fatal failure.
		if (HasFatalFailure())
			return;
	}
}
