// The WebView2 data folder: the user's local application-data folder joined with the application
// identifier, made if it is missing. Where it cannot be made or written to (a file in its place, a
// read-only profile), the engine gets a private temporary folder for the run instead, and the
// standard error stream says why: the profile holds only caches, the calculator must not be lost
// for it. The core decides (core/engine_folders); this file finds the facts.

#include <shlobj.h>
// after shlobj.h, which brings windows.h
#include <shellapi.h>

#include <string>

#include "core/engine_folders.hpp"
#include "core/engine_watch.hpp"
#include "platform/win32/owners.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform::win32 {

namespace {

std::wstring parent_of(const std::wstring& path)
{
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos || cut < 3 ? std::wstring() : path.substr(0, cut);
}

// Whether a file can be made in `folder`; the trial file is removed at once.
bool can_write_in(const std::wstring& folder)
{
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"kes", 0, name) == 0) return false;
    DeleteFileW(name);
    return true;
}

FolderProbe probe_folder(const std::wstring& folder)
{
    FolderProbe probe{
        .path = narrow(folder), .blocker = {}, .exists = false, .writable = false, .failure = {}};
    const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
        probe.failure = system_text(static_cast<unsigned long>(made));
    for (std::wstring at = folder; !at.empty(); at = parent_of(at)) {
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            probe.blocker = narrow(at);
        } else if (at == folder) {
            probe.exists = true;
            probe.writable = can_write_in(folder);
        }
        break;
    }
    return probe;
}

// A new folder of our own under the user's temporary folder.
std::wstring make_temporary_folder(std::string& failure)
{
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        failure = "the temporary folder is unknown";
        return {};
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring folder = std::wstring(base) + L"kestrova-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetTickCount64() + attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = describe_error(GetLastError());
            return {};
        }
    }
    failure = "every name tried was taken";
    return {};
}

}  // namespace

std::wstring default_data_folder(const ShellContext& context)
{
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    const CoTaskMemText owned(local);  // to be freed even when the call fails
    if (FAILED(found)) return {};
    return std::wstring(owned.get()) + L"\\" + widen(context.settings.identity.identifier);
}

DataFolder usable_data_folder(const std::wstring& folder)
{
    const std::string problem = profile_folder_problem(probe_folder(folder));
    if (problem.empty()) return {.path = folder, .temporary = false};
    std::string failure;
    const std::wstring temporary = make_temporary_folder(failure);
    if (temporary.empty()) {
        report(warning, no_temporary_folder_notice({problem}, failure));
        return {.path = folder, .temporary = false};
    }
    report(warning, temporary_profile_notice({problem}, narrow(temporary)));
    return {.path = temporary, .temporary = true};
}

void remove_temporary_folder(const std::wstring& folder)
{
    // The shell's own deletion of a folder with its content, without any of its UI; the list of
    // names ends with an empty one.
    std::wstring from = folder;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    (void)SHFileOperationW(&operation);  // what cannot be removed stays for the system's clean-up
}

}  // namespace kestrova::platform::win32
