// Processes, job objects, standard handles and console control handlers, with
// real child processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;
using testing::W;

// Runs real host programs through the process and job calls, and raises signals in the test
// process for the console calls. Start fills a Child, whose destructor closes both handles if
// creation succeeded; closing them does not end the process. ExitCodeAfterWait then blocks until
// the child ends. Output travels through a file: OutputFile makes an inheritable handle, the child
// writes to it, and the test reads the file after the exit. Job tests must create the child
// suspended and assign it before resuming it.
struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;
  ~Child() {
    if (started) CloseHandle(info.hProcess), CloseHandle(info.hThread);
  }
};

// CreateProcessW takes a writable command line, so the line is passed by value and the call gets
// this copy. Handle inheritance is on, which is what lets the handle from OutputFile reach the
// child.
bool Start(Child& child, std::u16string line, DWORD flags = 0, STARTUPINFOW* startup = nullptr) {
  STARTUPINFOW plain{};
  plain.cb = sizeof plain;
  child.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 startup ? startup : &plain, &child.info);
  return child.started;
}

// The wait has no time limit, so the child must end by itself or have been told to end. Failures
// are recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
DWORD ExitCodeAfterWait(HANDLE process) {
  EXPECT_EQ(WaitForSingleObjectEx(process, INFINITE, FALSE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

// A new file at `path` open for writing, as an inheritable handle (nullptr
// where it cannot be made), and in `startup` the start-up information that
// makes it a child's standard output, with no input and no error stream.
HANDLE OutputFile(const std::u16string& path, STARTUPINFOW* startup) {
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE inheritable = nullptr;
  // The handle from CreateFileW is not inheritable, as it was made without security attributes.
  // The duplicate is, and CLOSE_SOURCE closes the first one, so the caller has a single handle to
  // close.
  if (out == INVALID_HANDLE_VALUE || !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &inheritable,
                                                      0, TRUE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
    inheritable = nullptr;
  *startup = STARTUPINFOW{};
  startup->cb = sizeof *startup;
  startup->dwFlags = STARTF_USESTDHANDLES;
  startup->hStdOutput = inheritable;
  return inheritable;
}

TEST(ProcessTest, StdHandlesRawCommandLineAndExitCode) {
  TempDir dir;
  STARTUPINFOW startup;
  HANDLE inheritable = OutputFile(dir.Wide("out.txt"), &startup);
  ASSERT_NE(inheritable, nullptr);
  // Two layers of quoting are at work: the C++ literal yields \" inside a quoted argument, and
  // splitting the line turns that into a plain quote. The shell thus gets one script, echo
  // "$ZELVO_WIN32_COMMAND_LINE"; exit 3.
  const std::u16string line = u"sh -c \"echo \\\"$ZELVO_WIN32_COMMAND_LINE\\\"; exit 3\"";
  Child child;
  ASSERT_TRUE(Start(child, line, 0, &startup));
  EXPECT_EQ(ExitCodeAfterWait(child.info.hProcess), 3u);
  CloseHandle(inheritable);
  std::ifstream in(dir.path + "/out.txt");
  std::string text;
  std::getline(in, text);
  // The child sees the line as given, addressed to it by its pid.
  const size_t colon = text.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(std::stoul(text.substr(0, colon)), child.info.dwProcessId);
  EXPECT_EQ(text.substr(colon + 1), Utf8FromWide(line));
}

// A child on the layer started with `line`: its argument count and the
// command line it saw, from its standard output.
std::string EchoedBy(const std::u16string& line, const TempDir& dir) {
  STARTUPINFOW startup;
  HANDLE inheritable = OutputFile(dir.Wide("echo.txt"), &startup);
  EXPECT_NE(inheritable, nullptr);
  Child child;
  EXPECT_TRUE(Start(child, line, CREATE_SUSPENDED, &startup));
  // The child is still suspended here. It holds its own inherited copy of the handle, so closing
  // the parent's does not cut off its output.
  CloseHandle(inheritable);
  if (!child.started) return "";
  // ResumeThread returns the suspend count from before the call, so 1 means that this call set the
  // child running.
  EXPECT_EQ(ResumeThread(child.info.hThread), 1u);
  EXPECT_EQ(ExitCodeAfterWait(child.info.hProcess), 0u);
  std::ifstream in(dir.path + "/echo.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProcessTest, CommandLineOfAnyLengthReachesAChildOnTheLayer) {
  TempDir dir;
  // A few arguments ride in the variable; 40000 (about 500 KiB) are past
  // the host's limit for one environment string and go through a file.
  for (int count : {3, 40000}) {
    std::u16string line = W(ZELVO_ECHO_COMMAND_LINE);
    // The space inside each quoted argument tests the splitting: three arguments and the program
    // name make 4, while a split at every space would make 7.
    for (int k = 0; k < count; ++k) line += u" \"arg " + W(std::to_string(k)) + u"\"";
    EXPECT_EQ(EchoedBy(line, dir), std::to_string(count + 1) + "\n" + Utf8FromWide(line)) << count << " arguments";
  }
}

TEST(ProcessTest, AnExecFailureIsReportedAtCreationOrOnResume) {
  TempDir dir;
  {
    // The temporary stream closes at the end of the statement, so the text is on disk and the file
    // is no longer open for writing when it is executed.
    std::ofstream(dir.path + "/not-a-program") << "neither a binary nor a script\n";
  }
  ASSERT_EQ(chmod((dir.path + "/not-a-program").c_str(), 0755), 0);
  const std::u16string line = dir.Wide("not-a-program") + u" a";
  Child direct;
  EXPECT_FALSE(Start(direct, line));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

  Child suspended;
  // Nothing is executed while the child is suspended, so creation succeeds and the bad format
  // shows only in ResumeThread, as -1 in place of a suspend count.
  ASSERT_TRUE(Start(suspended, line, CREATE_SUSPENDED));
  EXPECT_EQ(ResumeThread(suspended.info.hThread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST(ProcessTest, FailuresAndTimedWaits) {
  Child missing;
  EXPECT_FALSE(Start(missing, u"no-such-program-zelvo a b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  Child sleeper;
  ASSERT_TRUE(Start(sleeper, u"sleep 30"));
  EXPECT_EQ(WaitForSingleObject(sleeper.info.hProcess, 30), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper.info.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(TerminateProcess(sleeper.info.hProcess, 7));
  // The code handed to TerminateProcess must come back unchanged, unlike the end of a job's member
  // below, which reads as 128 plus the signal number.
  EXPECT_EQ(ExitCodeAfterWait(sleeper.info.hProcess), 7u);

  HANDLE copy = nullptr;
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(0x7770), GetCurrentProcess(), &copy, 0,
                               FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  DWORD size = 0;
  // The query fills the uninitialised structure first, so the flags are added to the job's current
  // limits and the other fields go back unchanged.
  EXPECT_TRUE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, &size));
  // With 8-byte pointers this is 64 bytes of basic limits, 48 of I/O counters and four 8-byte
  // sizes: 64 + 48 + 32 = 144.
  EXPECT_EQ(size, 144u);
  limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  EXPECT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  return job;
}

TEST(JobTest, ClosingAKillOnCloseJobEndsItsMembers) {
  HANDLE job = KillOnCloseJob();
  Child child;
  ASSERT_TRUE(Start(child, u"sleep 30", CREATE_SUSPENDED));
  ASSERT_TRUE(AssignProcessToJobObject(job, child.info.hProcess));
  EXPECT_EQ(ResumeThread(child.info.hThread), 1u);
  EXPECT_EQ(ResumeThread(child.info.hThread), 0u);
  // The timeout shows that the child outlives its resumption, so its end after CloseHandle comes
  // from the job. SIGKILL is 9, which makes the expected code 137.
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(CloseHandle(job));
  EXPECT_EQ(ExitCodeAfterWait(child.info.hProcess), 128u + SIGKILL);
}

TEST(JobTest, RefusesWhatItCannotHonour) {
  HANDLE job = KillOnCloseJob();
  Child running;
  ASSERT_TRUE(Start(running, u"true"));
  EXPECT_FALSE(AssignProcessToJobObject(job, running.info.hProcess));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  ExitCodeAfterWait(running.info.hProcess);

  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The structure starts zeroed, so this is the only flag set and the refusal can come from
  // nothing else.
  limits.BasicLimitInformation.LimitFlags = 0x100;  // a memory limit
  EXPECT_FALSE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, 100, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  EXPECT_EQ(CreateJobObjectA(nullptr, "named"), nullptr);
  CloseHandle(job);
}

// Starts at -1 because CTRL_C_EVENT is 0, and a zero start would look like an event already
// received.
std::atomic<int> g_events{-1};

// TRUE marks the event as handled, which keeps the default action from ending the process.
BOOL WINAPI CountEvent(DWORD event) {
  g_events.store(static_cast<int>(event));
  return TRUE;
}

TEST(ConsoleTest, ControlHandlerAnswersSignals) {
  ASSERT_TRUE(SetConsoleCtrlHandler(CountEvent, TRUE));
  raise(SIGINT);  // handled: the test goes on
  EXPECT_EQ(g_events.load(), CTRL_C_EVENT);
  raise(SIGQUIT);
  EXPECT_EQ(g_events.load(), CTRL_BREAK_EVENT);
  EXPECT_TRUE(SetConsoleCtrlHandler(CountEvent, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(CountEvent, FALSE));
  // Without a handler that answers, the default action ends the process.
  EXPECT_EXIT(raise(SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

TEST(ConsoleTest, StandardHandlesAreStable) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(err, "", 0, &written, nullptr));
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace zelvo::win32
