#include "core/engine_folders.hpp"

#include <algorithm>

namespace kestrova {

namespace {

std::string not_a_folder(const std::string& blocker)
{
    return blocker + " is not a folder";
}

std::string joined(const std::vector<std::string>& problems)
{
    std::string out;
    for (const std::string& problem : problems) out += (out.empty() ? "" : "; ") + problem;
    return out;
}

void add_once(std::vector<std::string>& problems, std::string problem)
{
    // Whole texts are compared, so two folders stopped by the same blocker leave one entry.
    if (!problem.empty() && std::find(problems.begin(), problems.end(), problem) == problems.end())
        problems.push_back(std::move(problem));
}

}  // namespace

std::string profile_folder_problem(const FolderProbe& probe)
{
    // The blocker is tested first because it names the cause: with a file at /home/a, a folder
    // below it reports "/home/a is not a folder".
    if (!probe.blocker.empty()) return not_a_folder(probe.blocker);
    if (!probe.exists) {
        return probe.path + " cannot be made" + (probe.failure.empty() ? "" : ": " + probe.failure);
    }
    if (!probe.writable) return probe.path + " is not writable";
    return {};
}

std::string base_folder_problem(const FolderProbe& probe)
{
    return probe.blocker.empty() ? std::string() : not_a_folder(probe.blocker);
}

BaseFolders base_folders(std::string_view home, std::string_view data_variable,
                         std::string_view cache_variable, std::string_view config_variable)
{
    const std::string base(home);
    // An empty variable counts as unset: home /home/a without a cache variable gives
    // /home/a/.cache. A set value replaces the whole path.
    auto either = [&base](std::string_view variable, std::string_view below_home) {
        return variable.empty() ? base + "/" + std::string(below_home) : std::string(variable);
    };
    return {.home = base,
            .data = either(data_variable, ".local/share"),
            .cache = either(cache_variable, ".cache"),
            .config = either(config_variable, ".config")};
}

EngineFolderPlan plan_engine_folders(const EngineFolderProbes& probes)
{
    EngineFolderPlan plan;
    for (const BaseFolderProbe& base : probes.base) {
        const std::string problem = base_folder_problem(base.probe);
        if (problem.empty()) continue;
        add_once(plan.problems, problem);
        // Recorded even when the text was a repeat, so one blocked home can list several variables
        // beside a single problem.
        plan.stand_ins.push_back(base.variable);
    }
    add_once(plan.problems, profile_folder_problem(probes.data_profile));
    add_once(plan.problems, profile_folder_problem(probes.cache_profile));
    return plan;
}

std::string temporary_profile_notice(const std::vector<std::string>& problems,
                                     std::string_view temporary_folder)
{
    return "the web engine's profile cannot be kept in the user's folders (" + joined(problems) +
           "); this run keeps a temporary one in " + std::string(temporary_folder);
}

std::string no_temporary_folder_notice(const std::vector<std::string>& problems, std::string_view failure)
{
    return "the web engine's profile cannot be kept in the user's folders (" + joined(problems) +
           "), and no temporary folder could be made for it (" + std::string(failure) + ")";
}

}  // namespace kestrova
