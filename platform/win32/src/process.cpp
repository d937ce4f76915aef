// Processes and job objects over fork and exec.
//
// A child is forked at once and waits at a gate (a pipe) before it executes
// the program: CREATE_SUSPENDED keeps it there until ResumeThread, which is
// what lets a job reach it before it runs. A second pipe, closed by a
// successful exec, brings an exec failure back to the parent.
//
// The raw command line travels in ZELVO_WIN32_COMMAND_LINE: in the variable
// itself while it is short, else in an anonymous file that the child inherits,
// since the host refuses any one environment string past 128 KiB.
#include <fcntl.h>
#include <time.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace zelvo::win32 {
namespace {

struct JobObject;

// What the process and thread handles and the jobs share of one child.
struct ChildState {
  std::mutex mutex;
  pid_t pid = -1;
  int gate_fd = -1;   // write end of the gate while suspended
  int error_fd = -1;  // read end of the exec-failure pipe until resumed
  bool reaped = false;
  bool terminated = false;
  DWORD exit_code = STILL_ACTIVE;
  std::vector<std::weak_ptr<JobObject>> jobs;

  ~ChildState() {
    if (gate_fd >= 0) close(gate_fd);  // a child left suspended gives up
    if (error_fd >= 0) close(error_fd);
  }
};

struct ProcessObject final : KernelObject {
  explicit ProcessObject(std::shared_ptr<ChildState> s) : state(std::move(s)) {}
  std::shared_ptr<ChildState> state;
};

struct ThreadObject final : KernelObject {
  explicit ThreadObject(std::shared_ptr<ChildState> s) : state(std::move(s)) {}
  std::shared_ptr<ChildState> state;
};

constexpr DWORD kSupportedJobLimits =
    JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

struct JobObject final : KernelObject {
  std::mutex mutex;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  std::vector<std::shared_ptr<ChildState>> members;

  DWORD LimitFlags() {
    std::lock_guard lock(mutex);
    return limits.BasicLimitInformation.LimitFlags;
  }

  // The last handle is gone: a kill-on-close job ends its members. A reaped
  // member's pid may belong to another process by now, so it is left alone.
  ~JobObject() override {
    if (!(limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) return;
    for (auto& member : members) {
      std::lock_guard lock(member->mutex);
      if (!member->reaped && member->pid > 0) kill(member->pid, SIGKILL);
    }
  }
};

DWORD ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<DWORD>(128 + WTERMSIG(status));
  return STILL_ACTIVE;
}

// Records the child's end; `block` waits for it. Called with the state locked.
bool Reap(ChildState& s, bool block) {
  if (s.reaped) return true;
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(s.pid, &status, block ? 0 : WNOHANG);
  } while (rc == -1 && errno == EINTR);
  if (rc != s.pid) return false;
  const DWORD code = ExitCodeFromStatus(status);
  if (!s.terminated) s.exit_code = code;
  s.reaped = true;
  return true;
}

// Gate messages from parent to suspended child.
constexpr char kGateJoinKillOnClose = 'K';
constexpr char kGateRun = 'R';

// Releases a suspended child; returns false with the last error set when its
// exec failed. Called with the state locked.
bool Release(ChildState& s) {
  for (auto& weak : s.jobs) {
    auto job = weak.lock();
    if (job && (job->LimitFlags() & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
      (void)!write(s.gate_fd, &kGateJoinKillOnClose, 1);
      break;
    }
  }
  (void)!write(s.gate_fd, &kGateRun, 1);
  close(s.gate_fd);
  s.gate_fd = -1;
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(s.error_fd, &child_errno, sizeof child_errno);
  } while (n == -1 && errno == EINTR);
  close(s.error_fd);
  s.error_fd = -1;
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    Reap(s, true);
    SetLastError(ErrorFromErrno(child_errno));
    return false;
  }
  return true;
}

bool IsRunnable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Windows looks for a bare program name in the program's own directory, the
// current directory and then PATH, appending ".exe" when it has no extension;
// host programs have none, so the name is tried as given first.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::string> dirs = {Directory(HostProgramPath()), "."};
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      dirs.push_back(end == start ? "." : list.substr(start, end - start));
      start = end + 1;
    }
  }
  const bool has_extension = name.find('.') != std::string::npos;
  for (const auto& dir : dirs) {
    for (const std::string& candidate : {name, has_extension ? std::string() : name + ".exe"}) {
      if (candidate.empty()) continue;
      const std::string full = dir + "/" + candidate;
      if (IsRunnable(full)) return full;
    }
  }
  return {};
}

// Entries of an environment block: "NAME=value\0...\0\0".
template <class Char>
std::vector<std::string> EnvironmentFromBlock(const Char* block) {
  std::vector<std::string> entries;
  while (*block) {
    std::basic_string_view<Char> entry(block);
    if constexpr (sizeof(Char) == 1) {
      entries.emplace_back(entry);
    } else {
      entries.push_back(HostNameFromWide(entry));  // as GetEnvironmentStringsW gives them
    }
    block += entry.size() + 1;
  }
  return entries;
}

// Everything the child needs after fork, prepared before it, since a forked
// child of a threaded parent may only make async-signal-safe calls.
struct ChildPlan {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  size_t pid_slot_entry = 0;  // entry whose leading digits the child fills in
  std::string directory;
  int std_fds[3] = {0, 1, 2};  // -1: the child has no such stream
  int line_fd = -1;            // the anonymous file holding the command line, or -1
  pid_t parent = 0;
};

// A command line up to this many bytes rides in the variable itself.
constexpr size_t kInlineCommandLineLimit = 64 * 1024;

// An anonymous close-on-exec file above the standard streams holding `text`;
// -1 with errno set on failure.
int HandOverFile(const std::string& text) {
  int fd = memfd_create("zelvo-command-line", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (fd < 3) {  // the child's standard streams are moved onto 0 to 2
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    close(fd);
    errno = err;
    if (high < 0) return -1;
    fd = high;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      close(fd);
      errno = err;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

constexpr int kPidDigits = 10;

// Writes the decimal pid right-aligned with leading zeros into `digits`.
void FormatPid(char* digits, pid_t pid) {
  for (int k = kPidDigits - 1; k >= 0; --k) {
    digits[k] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  }
}

[[noreturn]] void RunChild(ChildPlan& plan, const int gate[2], const int error[2], char** argv, char** envp) {
  // The parent's ends must go, or the child would keep its own gate open.
  close(gate[1]);
  close(error[0]);
  const int gate_read = gate[0], error_write = error[1];
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Move the standard streams out of the way first: a source may be another
  // stream's target.
  int moved[3];
  for (int k = 0; k < 3; ++k) moved[k] = plan.std_fds[k] < 0 ? -1 : fcntl(plan.std_fds[k], F_DUPFD_CLOEXEC, 10);
  for (int k = 0; k < 3; ++k) {
    if (moved[k] < 0) {
      close(k);
    } else {
      dup2(moved[k], k);
    }
  }
  FormatPid(envp[plan.pid_slot_entry] + std::strlen(kRawCommandLineVariable) + 1, getpid());

  int err = 0;
  if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0) err = errno;
  for (char op; err == 0;) {
    const ssize_t n = read(gate_read, &op, 1);
    if (n == -1 && errno == EINTR) continue;
    if (n != 1) _exit(1);  // the parent let go of a suspended child
    if (op == kGateRun) break;
    if (op == kGateJoinKillOnClose) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != plan.parent) _exit(1);  // the parent is already gone
    }
  }
  if (err == 0 && plan.line_fd >= 0 && fcntl(plan.line_fd, F_SETFD, 0) != 0) err = errno;
  if (err == 0) {
    execve(plan.program.c_str(), argv, envp);
    err = errno;
  }
  (void)!write(error_write, &err, sizeof err);
  _exit(127);
}

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const std::u16string_view line = lpCommandLine ? std::u16string_view(lpCommandLine) : WideView(lpApplicationName);
  ChildPlan plan;
  for (const auto& arg : SplitCommandLine(line, ArgvRules::kRuntime)) plan.args.push_back(Utf8FromWide(arg));
  const std::u16string module =
      lpApplicationName ? std::u16string(lpApplicationName) : SplitCommandLine(line, ArgvRules::kShell)[0];
  plan.program = FindProgram(HostPath(module));
  if (plan.program.empty() || !IsRunnable(plan.program)) {
    return Fail(plan.program.empty() || access(plan.program.c_str(), F_OK) != 0 ? ERROR_FILE_NOT_FOUND
                                                                                 : ERROR_ACCESS_DENIED,
                FALSE);
  }
  if (!lpEnvironment) {
    plan.environment = EnvironmentSnapshot();
  } else if (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) {
    plan.environment = EnvironmentFromBlock(static_cast<const char16_t*>(lpEnvironment));
  } else {
    plan.environment = EnvironmentFromBlock(static_cast<const char*>(lpEnvironment));
  }
  const std::string prefix = std::string(kRawCommandLineVariable) + "=";
  std::erase_if(plan.environment, [&](const std::string& e) { return e.starts_with(prefix); });
  const std::string utf8_line = Utf8FromWide(line);
  if (utf8_line.size() <= kInlineCommandLineLimit) {
    plan.environment.push_back(prefix + std::string(kPidDigits, '0') + ":" + utf8_line);
  } else {
    plan.line_fd = HandOverFile(utf8_line);
    if (plan.line_fd < 0) return FailErrno(FALSE);
    plan.environment.push_back(prefix + std::string(kPidDigits, '0') + "@" + std::to_string(plan.line_fd));
  }
  plan.pid_slot_entry = plan.environment.size() - 1;
  struct CloseLater {  // the child has its own copy once forked
    int fd;
    ~CloseLater() {
      if (fd >= 0) close(fd);
    }
  } line_file{plan.line_fd};
  if (lpCurrentDirectory) plan.directory = HostPath(lpCurrentDirectory);

  // The child's standard streams: the given handles, or this process's own.
  std::shared_ptr<FileObject> keep[3];
  if (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES) {
    const HANDLE given[3] = {lpStartupInfo->hStdInput, lpStartupInfo->hStdOutput, lpStartupInfo->hStdError};
    for (int k = 0; k < 3; ++k) {
      keep[k] = given[k] ? std::dynamic_pointer_cast<FileObject>(LookupHandle(given[k])) : nullptr;
      if (given[k] && !keep[k]) return Fail(ERROR_INVALID_HANDLE, FALSE);
      plan.std_fds[k] = keep[k] ? keep[k]->fd : -1;
    }
  }
  (void)bInheritHandles;  // only inheritable duplicates lack close-on-exec, as Windows would pass them
  plan.parent = getpid();

  std::vector<char*> argv, envp;
  for (auto& arg : plan.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : plan.environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int gate[2], error[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return FailErrno(FALSE);
  if (pipe2(error, O_CLOEXEC) != 0) {
    close(gate[0]), close(gate[1]);
    return FailErrno(FALSE);
  }
  const pid_t pid = fork();
  if (pid == 0) RunChild(plan, gate, error, argv.data(), envp.data());
  close(gate[0]);
  close(error[1]);
  if (pid < 0) {
    close(gate[1]), close(error[0]);
    return FailErrno(FALSE);
  }

  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  state->gate_fd = gate[1];
  state->error_fd = error[0];
  if (!(dwCreationFlags & CREATE_SUSPENDED)) {
    std::lock_guard lock(state->mutex);
    if (!Release(*state)) return FALSE;
  }
  lpProcessInformation->hProcess = InsertHandle(std::make_shared<ProcessObject>(state));
  lpProcessInformation->hThread = InsertHandle(std::make_shared<ThreadObject>(state));
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);  // a host process's main thread id is its pid
  return TRUE;
}

// Returns the previous suspend count: 1 for a suspended child, else 0.
DWORD ResumeThread(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread);
  if (!thread) return static_cast<DWORD>(-1);
  ChildState& s = *thread->state;
  std::lock_guard lock(s.mutex);
  if (s.gate_fd < 0) return 0;
  return Release(s) ? 1 : static_cast<DWORD>(-1);
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == kCurrentProcess) _exit(static_cast<int>(uExitCode));
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process) return FALSE;
  ChildState& s = *process->state;
  std::lock_guard lock(s.mutex);
  if (s.reaped) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (kill(s.pid, SIGKILL) != 0) return FailErrno(FALSE);
  if (!s.terminated) s.exit_code = uExitCode;
  s.terminated = true;
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (hProcess == kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process) return FALSE;
  ChildState& s = *process->state;
  std::lock_guard lock(s.mutex);
  if (s.gate_fd < 0) Reap(s, false);
  *lpExitCode = s.reaped ? s.exit_code : STILL_ACTIVE;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<ChildState> state;
  auto object = LookupHandle(hHandle);
  if (auto process = std::dynamic_pointer_cast<ProcessObject>(object)) state = process->state;
  if (auto thread = std::dynamic_pointer_cast<ThreadObject>(object)) state = thread->state;
  if (!state) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  if (dwMilliseconds == INFINITE) {
    std::lock_guard lock(state->mutex);
    if (state->gate_fd >= 0) return Fail(ERROR_NOT_SUPPORTED, WAIT_FAILED);  // it would never end
    return Reap(*state, true) ? WAIT_OBJECT_0 : FailErrno(WAIT_FAILED);
  }
  // A timed wait polls: the host cannot wait for a child with a time limit
  // without taking over SIGCHLD from whatever else runs in this process.
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (DWORD pause = 1;; pause = pause < 20 ? pause * 2 : 20) {
    {
      std::lock_guard lock(state->mutex);
      if (state->gate_fd < 0 && Reap(*state, false)) return WAIT_OBJECT_0;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= dwMilliseconds) return WAIT_TIMEOUT;
    Sleep(std::min<DWORD>(pause, dwMilliseconds - static_cast<DWORD>(elapsed)));
  }
}

DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL /*bAlertable: no APCs here*/) {
  return WaitForSingleObject(hHandle, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

void ExitProcess(UINT uExitCode) { std::exit(static_cast<int>(uExitCode)); }

HANDLE GetCurrentProcess() { return kCurrentProcess; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName) {
  if (lpName) return Fail(ERROR_NOT_SUPPORTED, nullptr);
  return InsertHandle(std::make_shared<JobObject>());
}

HANDLE CreateJobObjectA(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCSTR lpName) {
  if (lpName) return Fail(ERROR_NOT_SUPPORTED, nullptr);
  return CreateJobObjectW(lpJobAttributes, nullptr);
}

namespace {

DWORD JobInformationSize(JOBOBJECTINFOCLASS info_class) {
  switch (info_class) {
    case JobObjectBasicLimitInformation: return sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION);
    case JobObjectExtendedLimitInformation: return sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION);
  }
  return 0;
}

}  // namespace

BOOL QueryInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass,
                               LPVOID lpJobObjectInformation, DWORD cbJobObjectInformationLength,
                               LPDWORD lpReturnLength) {
  auto job = LookupHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  const DWORD size = JobInformationSize(JobObjectInformationClass);
  if (size == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!lpJobObjectInformation || cbJobObjectInformationLength < size) return Fail(ERROR_BAD_LENGTH, FALSE);
  std::lock_guard lock(job->mutex);
  std::memcpy(lpJobObjectInformation, &job->limits, size);  // the basic part leads the extended one
  if (lpReturnLength) *lpReturnLength = size;
  return TRUE;
}

BOOL SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass,
                             LPVOID lpJobObjectInformation, DWORD cbJobObjectInformationLength) {
  auto job = LookupHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  const DWORD size = JobInformationSize(JobObjectInformationClass);
  if (size == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!lpJobObjectInformation || cbJobObjectInformationLength != size) return Fail(ERROR_BAD_LENGTH, FALSE);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  std::memcpy(&limits, lpJobObjectInformation, size);
  if (limits.BasicLimitInformation.LimitFlags & ~kSupportedJobLimits) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  std::lock_guard lock(job->mutex);
  std::memcpy(&job->limits, &limits, size);
  return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess) {
  auto job = LookupHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process) return FALSE;
  ChildState& s = *process->state;
  std::lock_guard lock(s.mutex);
  if (s.reaped) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (s.gate_fd < 0) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  s.jobs.push_back(job);
  std::lock_guard job_lock(job->mutex);
  job->members.push_back(process->state);
  return TRUE;
}

ULONGLONG GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}
