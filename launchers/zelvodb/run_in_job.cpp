#include "run_in_job.h"


namespace zelvo::launchers {
namespace {

BOOL WINAPI IgnoreConsoleCtrl(DWORD /*event*/) {
  return TRUE;  // Ctrl+C and Ctrl+Break are for the child, which shares the console
}

// An inheritable duplicate of one of the launcher's standard handles; a
// missing standard handle leaves the child's null and is no failure.
bool DupStdHandle(LauncherLog& log, DWORD which, HANDLE& target) {
  const HANDLE source = GetStdHandle(which);
  log.Line(u"Duplicating handle %i\n", static_cast<int>(reinterpret_cast<INT_PTR>(source)));
  target = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &target, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return true;
  }
  if (GetLastError() != ERROR_INVALID_HANDLE) return false;
  log.Line(u"Invalid handle %i\n", static_cast<int>(reinterpret_cast<INT_PTR>(source)));
  return true;
}

HANDLE CreateKillOnCloseJob(LauncherLog& log) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  DWORD size = 0;
  if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, &size) ||
      size != sizeof limits || !job) {
    log.Error(kErrorLauncher, u"Job information querying failed");
    return job;
  }
  // The child dies with the job's last handle; what it starts is outside the job.
  limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    log.Error(kErrorLauncher, u"Job information setting failed");
  }
  return job;
}

}  // namespace

UINT RunInJob(LauncherLog& log, const std::u16string& application, std::u16string command_line) {
  log.Line(u"Command line: %s\n", command_line.c_str());
  HANDLE job = CreateKillOnCloseJob(log);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  static constexpr struct {
    DWORD which;
    HANDLE STARTUPINFOW::*field;
    const char16_t* failure;
  } kStdHandles[] = {
      {STD_INPUT_HANDLE, &STARTUPINFOW::hStdInput, u"stdin duplication failed"},
      {STD_OUTPUT_HANDLE, &STARTUPINFOW::hStdOutput, u"stdout duplication failed"},
      {STD_ERROR_HANDLE, &STARTUPINFOW::hStdError, u"stderr duplication failed"},
  };
  for (const auto& std_handle : kStdHandles) {
    if (!DupStdHandle(log, std_handle.which, startup.*std_handle.field)) {
      log.Error(kErrorHandleDuplication, std_handle.failure);
    }
  }
  if (!SetConsoleCtrlHandler(IgnoreConsoleCtrl, TRUE)) log.Error(kErrorLauncher, u"control handler setting failed");
  log.Flush();

  // Created suspended so that it is in the job before it runs a single step:
  // a launcher killed in between would otherwise leave it running unguarded.
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr,
                      TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &child)) {
    log.Fatal(kErrorLauncher, u"Unable to create process using '%s'", command_line.c_str());
    return kLaunchFailedExitCode;
  }
  if (!job || !AssignProcessToJobObject(job, child.hProcess)) {
    log.Error(kErrorLauncher, u"Process is not in the job: it will outlive the launcher (system error %lu)",
              GetLastError());
  }
  if (ResumeThread(child.hThread) == static_cast<DWORD>(-1)) {
    // The process never ran (on this host: its program could not be
    // executed); it is reported as a failed creation, and not waited for.
    log.Fatal(kErrorLauncher, u"Unable to create process using '%s'", command_line.c_str());
    TerminateProcess(child.hProcess, kLaunchFailedExitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return kLaunchFailedExitCode;
  }
  CloseHandle(child.hThread);
  WaitForSingleObjectEx(child.hProcess, INFINITE, FALSE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(child.hProcess, &exit_code)) {
    log.Error(kErrorLauncher, u"Failed to get exit code of process");
    exit_code = kLaunchFailedExitCode;
  }
  return exit_code;
}

}  // namespace zelvo::launchers
