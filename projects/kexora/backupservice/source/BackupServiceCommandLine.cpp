/*
 * Builds the two user-facing texts of the program's command line. One is the option list, with an
 * optional leading sentence naming an argument that was not recognised. The other is the failure
 * message for a service action, with a sentence chosen by the action that failed. Neither function
 * reads or changes any state.
 */
#include "projects/kexora/backupservice/source/BackupServiceCommandLine.h"

#include "dravinkel/daemon/source/platform/Service.h"
#include "dravinkel/string/source/Format.h"

using namespace NDvk;
using NStr::CStr;

CStr fg_KXBackupService_HelpText(CStr const &_NotUnderstood)
{
	CStr Sentence;
	// Example: "-Foo" yields the sentence The argument "-Foo" was not understood, then a blank
	// line, then the list. Empty input gives the list alone.
	if (!_NotUnderstood.f_IsEmpty())
		Sentence = NStr::fg_Format("The argument \"{}\" was not understood.\n\n", _NotUnderstood);
	return Sentence + "Command line options:\n\n"
		   "-AddService [Service Name]\t\tAdds the current executable to the system as a service.\n"
		   "-AddServiceIfNotAdded [Service Name] Adds the current executable to the system as a service if\n"
		   "\t\t\t\ta service with the same name does not exist.\n"
		   "-RemoveService [Service Name]\tRemoves the program from the system service list.\n"
		   "-StartService [Service Name]\t\tAttempts to start the service.\n"
		   "-StopService [Service Name]\t\tAttempts to stop the service.\n"
		   "-RunAsProgram\t\t\tRuns the server as a usual windows program in the background.\n"
		   "-Service [Service Name]\t\tStarts the program as a service. Only used by the system.\n\n";
}

CStr fg_KXBackupService_FailureText(std::uint32_t _Action, CStr const &_ErrorText)
{
	switch (_Action)
	{
	case NService::CService::EAction_Add:
		// The host's error text follows a CR LF, so it starts on its own line. An empty error text
		// leaves only the sentence.
		return "Failed to add service. Make sure that the service is not running and that no service manager is open.\r\n" + _ErrorText;
	case NService::CService::EAction_Remove:
		return "Failed to delete service. Make sure that the service is not running and that no service manager is open.\r\n" + _ErrorText;
	case NService::CService::EAction_Start:
		return "Failed to start service.\r\n" + _ErrorText;
	case NService::CService::EAction_Stop:
		return "Failed to stop service.\r\n" + _ErrorText;
	default:
		// Any other action: the host's text alone, or "Service Error" when that text is empty.
		return _ErrorText.f_IsEmpty() ? CStr("Service Error") : _ErrorText;
	}
}
