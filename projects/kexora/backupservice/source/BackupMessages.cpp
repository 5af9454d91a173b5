/*
 * Turns a held message into its text. Each known identifier formats its one argument into a fixed
 * English sentence. Any other identifier, None included, gives back the argument unchanged as
 * finished text. The constructor only keeps the directory; rendering does not read it.
 */
#include "projects/kexora/backupservice/source/BackupMessages.h"

#include "dravinkel/string/source/Format.h"

using namespace NDvk;
using NStr::CStr;

CKXBackupService_Translations::CKXBackupService_Translations(CStr const &_Directory) : mp_Directory(_Directory)
{
}

CStr CKXBackupService_Translations::f_Render(CKXBackupService_Message const &_Message)
{
	// Example: CannotFindSettings with the argument "a.ini" renders as "Cannot find settings file
	// a.ini".
	switch (_Message.m_Id)
	{
	case EKXBackupService_MessageId_CannotFindSettings:
		return NStr::fg_Format("Cannot find settings file {}", _Message.m_Argument);
	case EKXBackupService_MessageId_ErrorReport:
		return NStr::fg_Format("Zentaro {} Integration Error Report", _Message.m_Argument);
	case EKXBackupService_MessageId_ExceptionOccurredDuringProcessing:
		return NStr::fg_Format("An exception occurred during processing. The Error(s) was:\n\n{}\n", _Message.m_Argument);
	case EKXBackupService_MessageId_ExceptionOccurredParsingSettings:
		return NStr::fg_Format("An exception occurred parsing settings file. The exception was:\n\n{}\n", _Message.m_Argument);
	case EKXBackupService_MessageId_StartupReport:
		return NStr::fg_Format("Zentaro {} Integration Startup Report", _Message.m_Argument);
	// The path for texts made with fs_Text and for identifiers without a sentence of their own.
	default:
		return _Message.m_Argument;
	}
}
