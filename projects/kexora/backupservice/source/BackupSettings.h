#pragma once
// The service's settings file "BackupServiceSettings" beside the program: registry text holding the e-mail
// settings, the error and update timings and one backup target per "ZentaroDatabase" key. Every value is read as
// text with a text default and then converted. The file is read once at start; nothing is written back.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"
#include <cstdint>

// One backup target, an element of the worker's target vector; its index there is its identity in the queue.
class CKXBackupService_BackupTarget
{
public:
	NDvk::NStr::CStr m_DatabasePath;
	NDvk::NStr::CStr m_TransactionLogPath;
	NDvk::NStr::CStr m_Destination;
	std::int32_t m_BackupStartHour = 2;
	std::int32_t m_BackupIntervalHours = 24;
	std::int32_t m_BackupIntervalRetryMinutes = 60;
	std::int32_t m_LogIntervalSeconds = 600;
	std::uint8_t m_bBackupOnStartPending = 0;
	std::int32_t m_LimitBackupCount = -1; // negative: unlimited; 0: never due
	NDvk::NTime::CTime m_NextRun;
	NDvk::NTime::CTime m_LastSuccess;
};

// What the SMTP client needs, in the order of its settings record.
struct CKXBackupService_EmailSettings
{
	static constexpr std::int32_t mc_Security_None = 0;
	static constexpr std::int32_t mc_Security_Ssl = 1;   // implicit TLS
	static constexpr std::int32_t mc_Security_Tls = 2;   // STARTTLS

	NDvk::NStr::CStr m_Host;
	std::int32_t m_Port = 25;
	NDvk::NStr::CStr m_FromName;
	NDvk::NStr::CStr m_FromAddress;
	std::uint32_t m_bAuthenticate = 0; // 1 when the login name is not empty
	NDvk::NStr::CStr m_User;
	NDvk::NStr::CStr m_Password; // never logged: f_GetDescription masks it
	std::int32_t m_SecurityMode = mc_Security_None;
};

class CKXBackupService_Settings
{
public:
	static constexpr char const *mc_pFileName = "BackupServiceSettings";
	static constexpr char const *mc_pDefaultFromName = "Zentaro Faultpost Integration";
	static constexpr char const *mc_pDefaultFromAddress = "backupservice@example.com";

	// The settings file's path: the program directory followed by "/BackupServiceSettings".
	static NDvk::NStr::CStr fs_GetSettingsPath();

	// Reads the file (full sharing) and parses its registry text; a file without a byte-order mark that holds UTF-8
	// text gets a Warning. A file another program holds is tried _nAttempts times in all (600: about half a minute,
	// with a Warning at the first failure), with _fPause between two attempts (the file layer's retry pause when
	// empty); every other file error fails at once. Throws CException (CExceptionFile for file errors,
	// CExceptionFileInUse for a file still held) with a message that names the file.
	static constexpr mint mc_ReadAttempts = 600;
	using FReadPause = NDvk::NFunction::TCFunction<void()>;
	static void fs_ReadRegistry(NDvk::NStr::CStr const &_Path, NDvk::NRegistry::CRegistry &o_Registry, mint _nAttempts = mc_ReadAttempts,
		FReadPause const &_fPause = FReadPause());

	// Fills every field from a parsed settings registry; never refuses a value. A number is the one that starts its
	// text, or the key's default when none does; a value that did not convert cleanly, or cannot work (a port outside
	// 1-65535, a retry time of 0 or below or one no clock can hold, a control character in a path or mail header),
	// gets one Warning line in the framework log naming the file, the key, the target and the value used. A target
	// lacking one of its three paths is skipped with a Warning, and so is a file left without any target. Keys the
	// service does not read, and keys given twice, get a Warning each (BackupSettingsKeys.h). The targets' schedule
	// times are left invalid (scheduling is the worker's).
	void f_Parse(NDvk::NRegistry::CRegistry const &_Registry, NDvk::NStr::CStr const &_FileName);

	// The settings as lines of text for the log; the password shows only whether one is set.
	NDvk::NStr::CStr f_GetDescription() const;

	CKXBackupService_EmailSettings m_Email;
	NDvk::NStr::CStr m_AdminRecipientName;
	NDvk::NStr::CStr m_AdminRecipientAddress; // empty: no mail is ever sent
	std::uint32_t m_bEmailLogging = 0;
	std::int32_t m_EnableDebug = 0;
	NDvk::NTime::CTime m_ErrorRetryTime = NDvk::NTime::CTime::fs_Seconds(60);
	double m_UpdateInterval = 5.0;
	NDvk::NContainer::TCVector<CKXBackupService_BackupTarget> m_Targets;
};

// Conversions of setting texts: the number that starts the text (blanks around it ignored; an integer wraps in 32 bits),
// else the default. Each answers whether the text was exactly one number of that kind (a finite one, that fits).
bool fg_KXBackupService_ConvertInt(NDvk::NStr::CStr const &_Text, std::int32_t _Default, std::int32_t &o_Value);
bool fg_KXBackupService_ConvertFloat(NDvk::NStr::CStr const &_Text, float _Default, float &o_Value);
bool fg_KXBackupService_ConvertDouble(NDvk::NStr::CStr const &_Text, double _Default, double &o_Value);
// "Ssl" 1, "Tls" 2 (any case), anything else 0.
std::int32_t fg_KXBackupService_ParseSecurityProtocol(NDvk::NStr::CStr const &_Text);
// A path as Windows reads it: blanks and dots cut from the end of every folder and file name ("." and ".." stay).
// False when a name would be left empty (one of blanks and dots alone); o_Trimmed is then undefined.
bool fg_KXBackupService_TrimPathNames(NDvk::NStr::CStr const &_Path, NDvk::NStr::CStr &o_Trimmed);
// Comments in another settings syntax: a "#" or ";" that is a line's first character other than a blank, or that
// begins a token where a key would stand (after a value, a "{" or a "}"), outside a block comment, a quoted text and a
// continued token, makes the rest of its line a "//" comment in place, so that its words are not read as keys and
// values and do not pair the keys after it with the wrong values. Answers those lines (1-based), in order; the rest of
// the text, and the line count, stay as they were.
NDvk::NContainer::TCVector<mint> fg_KXBackupService_CommentOutHashLines(NDvk::NStr::CStr &io_Text);
// The 1-based line of the first multi-byte UTF-8 sequence in text without a byte-order mark, when every byte above
// 0x7F belongs to a well-formed sequence; 0 for text with a mark, text of ASCII alone, or any other byte above 0x7F.
mint fg_KXBackupService_FindUtf8WithoutMark(std::uint8_t const *_pData, mint _Size);
// How a path is anchored: fully (a drive with a root folder, a drive alone, or a network share), at the root of the current drive
// ("/Backups"), at the current folder of a drive ("C:Backups"), or at the current folder ("Backups").
enum EKXBackupService_PathAnchor
{
	EKXBackupService_PathAnchor_Full,
	EKXBackupService_PathAnchor_CurrentDriveRoot,
	EKXBackupService_PathAnchor_DriveCurrentFolder,
	EKXBackupService_PathAnchor_CurrentFolder,
};
EKXBackupService_PathAnchor fg_KXBackupService_PathAnchor(NDvk::NStr::CStr const &_Path);
// Whether _Path is _Folder or lies under it, as Windows compares paths (letter case and the kind of separator aside).
bool fg_KXBackupService_IsPathInside(NDvk::NStr::CStr const &_Path, NDvk::NStr::CStr const &_Folder);
