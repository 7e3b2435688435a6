/*
 * Starts a program with its standard error on a pipe and observes it from outside, through its
 * process handle, its visible windows and that pipe. The constructor sets up the pipe and the
 * process, and the other methods check started_ or the handle they need, so a failed start yields
 * empty results. The free functions turn Unix paths into drive Z: paths and use them to read the
 * recorder's files and /proc.
 */
#include "window_session.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/win32/win32_shell.hpp"

namespace kestrova::window_test {

namespace fs = std::filesystem;

fs::path windows_path(const std::string& path)
{
    // Only an absolute path gets the drive: "/tmp/a" becomes "Z:\tmp\a", while "out/a" becomes
    // "out\a" and stays relative.
    std::wstring out = path.starts_with("/") ? L"Z:" : L"";
    for (const char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return fs::path(out);
}

std::string text_of(HWND window)
{
    // One more than the length, because GetWindowTextW also writes a terminating null. It returns
    // the count without it, so for a five-letter title the buffer of 6 shrinks back to 5.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return {text.begin(), text.end()};
}

std::vector<std::string> recorded_starts()
{
    std::vector<std::string> starts;
    const char* records = std::getenv("KESTROVA_TEST_RECORDS");
    if (records == nullptr) return starts;
    // The order of the results is the directory's, which is unspecified, so it need not be the
    // order of the starts.
    for (const auto& entry : fs::directory_iterator(windows_path(records))) {
        if (entry.path().extension() == ".part") continue;  // still being written
        std::ifstream in(entry.path(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps what precedes the first null byte, or the whole record when it has none.
        starts.push_back(all.substr(0, all.find('\0')));
    }
    return starts;
}

bool handler_start_running()
{
    const char* records = std::getenv("KESTROVA_TEST_RECORDS");
    if (records == nullptr) return false;
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // The folder that holds the records folder: "/tmp/run/records" gives "/tmp/run". It is lowered
    // like the command lines it is compared with.
    const std::string recorder_dir = lower(std::string(records).substr(0, std::string(records).rfind('/')));
    // Processes come and go while the folder is read: errors end the reading, never the test.
    std::error_code error;
    for (fs::directory_iterator entry(windows_path("/proc"), error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::ifstream in(entry->path() / "cmdline", std::ios::binary);  // fails for one that has ended
        // The arguments in cmdline are separated by null bytes, which std::string keeps, so the
        // searches below cover all of them and not just the first.
        const std::string line =
            lower(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        if (line.find("winebrowser") != std::string::npos || line.find("xdg-open") != std::string::npos ||
            line.find(recorder_dir + "/record.sh") != std::string::npos) {
            return true;
        }
    }
    return false;
}

Program::Program(const fs::path& exe, const fs::path& folder)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 1 << 16)) {
        start_error_ = "no pipe for its standard error: " + platform::win32::describe_error(GetLastError());
        return;
    }
    // Both ends were created inheritable; the child needs only the write end, so the read end is
    // withdrawn before the start.
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write_end;
    const std::wstring path = exe.wstring();
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessW may write to its command line buffer.
    std::wstring command = L"\"" + path + L"\"";
    started_ = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.empty() ? nullptr : folder.wstring().c_str(), &startup, &process_);
    if (!started_) start_error_ = platform::win32::describe_error(GetLastError());
    // The child has its own inherited copy by now, and after a failed start nobody needs this one,
    // so it is closed either way.
    CloseHandle(write_end);
}

Program::~Program()
{
    // A wait of 0 ms only asks whether the process still runs. This must come before its handle is
    // closed below.
    if (started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 1);
    if (started_) {
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    if (read_end_ != nullptr) CloseHandle(read_end_);
}

HWND Program::find(const wchar_t* window_class, const wchar_t* title) const
{
    // Each search resumes after the window found last, since another process may own a window of
    // the same class or the match may still be hidden.
    for (HWND window = FindWindowExW(nullptr, nullptr, window_class, title); window != nullptr;
         window = FindWindowExW(nullptr, window, window_class, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process_.dwProcessId && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

std::optional<DWORD> Program::exit_status(std::chrono::milliseconds timeout) const
{
    // The wait comes first because GetExitCodeProcess also succeeds for a running process, with
    // STILL_ACTIVE in place of a status.
    if (!started_ ||
        WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD status = 0;
    if (!GetExitCodeProcess(process_.hProcess, &status)) return std::nullopt;
    return status;
}

std::optional<ULONGLONG> Program::end_time() const
{
    FILETIME created{}, ended{}, kernel{}, user{};
    // The exit time is undefined until the process has ended, hence the check without waiting.
    if (!started_ || WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0 ||
        !GetProcessTimes(process_.hProcess, &created, &ended, &kernel, &user))
        return std::nullopt;
    return (static_cast<ULONGLONG>(ended.dwHighDateTime) << 32) | ended.dwLowDateTime;
}

void Program::terminate(UINT status) const
{
    if (started_) TerminateProcess(process_.hProcess, status);
}

std::string Program::standard_error() const
{
    std::string text;
    if (read_end_ == nullptr) return text;
    // Only what the program itself wrote, which is all in the pipe once it has ended. Reading to the
    // pipe's end would also wait for every process that inherited its write end, such as the
    // debugger Wine starts for a program that crashed, which outlives it.
    constexpr DWORD end_limit_ms = 30'000;
    if (started_) WaitForSingleObject(process_.hProcess, end_limit_ms);
    char buffer[4096];
    DWORD available = 0;
    // ReadFile would block on an empty pipe while any process holds the write end, so it is called
    // only when bytes are there. Reading removes them: a second call returns only what arrived
    // since.
    while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD got = 0;
        // With 10000 bytes waiting, the reads take 4096, 4096 and 1808.
        const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
        if (!ReadFile(read_end_, buffer, wanted, &got, nullptr) || got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

}  // namespace kestrova::window_test
