#pragma once

// Helpers for the tests that run the Windows executable under Wine and watch it from another
// process (app_window_test.cpp, stand_in_test.cpp): Wine's view of a Unix path, a window's text,
// the program run with its standard error stream read, and the addresses the recording browser was
// handed (recording_browser.sh).

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::window_test {

// Polls `done` every 50 ms until it holds or `timeout` has passed; whether it held.
template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(50);
    }
    return true;
}

// A Unix path, as CTest passes it, in the form Wine maps it to (drive Z:).
std::filesystem::path windows_path(const std::string& path);

// A window's text (its title, a control's label); the texts the tests check are ASCII.
std::string text_of(HWND window);

// The addresses the system's default handler was asked to open, one a start, when the test runs
// under recording_browser.sh (KESTROVA_TEST_RECORDS); none otherwise.
std::vector<std::string> recorded_starts();

// Whether a start of that handler is still on its way there: Wine's browser bridge, xdg-open or
// the recorder itself still runs (seen in /proc, through drive Z:).
bool handler_start_running();

// A program started with its standard error stream read through a pipe, in `folder` (empty: this
// process's), and ended if it still runs when this goes.
class Program {
   public:
    explicit Program(const std::filesystem::path& exe, const std::filesystem::path& folder = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_ != FALSE; }
    // Why it did not start: the system's error code and its message.
    const std::string& start_error() const { return start_error_; }
    DWORD id() const { return process_.dwProcessId; }

    // A visible top-level window of the program with the given class and title (any, when null).
    HWND find(const wchar_t* window_class, const wchar_t* title) const;

    // The exit status, once the program has ended within `timeout`.
    std::optional<DWORD> exit_status(std::chrono::milliseconds timeout) const;

    // When the program ended, on the system clock (FILETIME's 100 ns units), once it has.
    std::optional<ULONGLONG> end_time() const;

    // Ends the program with `status`, if it still runs.
    void terminate(UINT status) const;

    // Everything the program wrote to standard error; call once it has ended (waited for, for up to
    // 30 s, when it has not).
    std::string standard_error() const;

   private:
    PROCESS_INFORMATION process_{};
    HANDLE read_end_ = nullptr;
    BOOL started_ = FALSE;
    std::string start_error_;
};

}  // namespace kestrova::window_test
